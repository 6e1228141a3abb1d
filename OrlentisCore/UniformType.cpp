/*
 * Names kinds of content by string identifiers and answers whether one kind is a special case of
 * another. Two constant tables drive it: one links each known identifier to its direct parent, the
 * other leads from a file extension to an identifier. A type is built from an identifier, an
 * extension or a path, and its whole chain of supertypes is worked out at that moment and kept in
 * the object. Conformance checks then search that kept chain, while the preferred extension is
 * looked up in the table again.
 */
#include "OrlentisCore/UniformType.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

namespace orlentis {
namespace {

// A default-constructed value, with both strings empty, is also what a lookup of an unknown
// identifier yields, so unknown types read as having no parent and no extension.
struct TypeInfo {
    QString parent; // direct supertype, empty for the root
    QString preferredExtension; // empty when the type has none
};

// The parent links must not form a cycle, or the climb in ancestorsOf would not end. A parent also
// needs its own row, since the climb stops at an identifier without one.
const QHash<QString, TypeInfo>& typeTable()
{
    static const QHash<QString, TypeInfo> table = {
        {"public.item", {"", ""}},
        {"public.data", {"public.item", ""}},
        {"public.content", {"public.data", ""}},
        {"public.directory", {"public.item", ""}},
        {"public.folder", {"public.directory", ""}},
        {"com.orlentis.recording", {"public.folder", "orrec"}},
        {"public.image", {"public.content", ""}},
        {"public.png", {"public.image", "png"}},
        {"public.jpeg", {"public.image", "jpg"}},
        {"public.heic", {"public.heif", "heic"}},
        {"public.heif", {"public.image", "heif"}},
        {"public.tiff", {"public.image", "tiff"}},
        {"org.webmproject.webp", {"public.image", "webp"}},
        {"com.compuserve.gif", {"public.image", "gif"}},
        {"com.microsoft.bmp", {"public.image", "bmp"}},
        {"public.svg-image", {"public.image", "svg"}},
        {"public.audiovisual-content", {"public.content", ""}},
        {"public.movie", {"public.audiovisual-content", ""}},
        {"public.mpeg-4", {"public.movie", "mp4"}},
        {"com.apple.m4v-video", {"public.movie", "m4v"}},
        {"com.apple.quicktime-movie", {"public.movie", "mov"}},
        {"public.avi", {"public.movie", "avi"}},
        {"org.matroska.mkv", {"public.movie", "mkv"}},
        {"org.webmproject.webm", {"public.movie", "webm"}},
        {"public.audio", {"public.audiovisual-content", ""}},
        {"public.mp3", {"public.audio", "mp3"}},
        {"public.mpeg-4-audio", {"public.audio", "m4a"}},
        {"com.microsoft.waveform-audio", {"public.audio", "wav"}},
        {"public.aiff-audio", {"public.audio", "aiff"}},
        {"public.aac-audio", {"public.audio", "aac"}},
        {"public.text", {"public.content", ""}},
        {"public.plain-text", {"public.text", "txt"}},
        {"public.json", {"public.text", "json"}},
        {"public.srt", {"public.plain-text", "srt"}},
        {"org.w3.webvtt", {"public.plain-text", "vtt"}},
        {"com.adobe.pdf", {"public.content", "pdf"}},
        {"public.archive", {"public.data", ""}},
        {"public.zip-archive", {"public.archive", "zip"}},
    };
    return table;
}

// Keys are lower case and carry no dot, because fromExtension lowers its argument before the
// lookup. Several keys may share one identifier: jpg, jpeg and jpe all give public.jpeg, whose
// preferred extension is jpg. Values need a row in typeTable to get supertypes.
const QHash<QString, QString>& extensionTable()
{
    static const QHash<QString, QString> table = {
        {"png", "public.png"},
        {"jpg", "public.jpeg"},
        {"jpeg", "public.jpeg"},
        {"jpe", "public.jpeg"},
        {"heic", "public.heic"},
        {"heif", "public.heif"},
        {"hif", "public.heif"},
        {"tif", "public.tiff"},
        {"tiff", "public.tiff"},
        {"webp", "org.webmproject.webp"},
        {"gif", "com.compuserve.gif"},
        {"bmp", "com.microsoft.bmp"},
        {"svg", "public.svg-image"},
        {"mp4", "public.mpeg-4"},
        {"m4v", "com.apple.m4v-video"},
        {"mov", "com.apple.quicktime-movie"},
        {"qt", "com.apple.quicktime-movie"},
        {"avi", "public.avi"},
        {"mkv", "org.matroska.mkv"},
        {"webm", "org.webmproject.webm"},
        {"mp3", "public.mp3"},
        {"m4a", "public.mpeg-4-audio"},
        {"wav", "com.microsoft.waveform-audio"},
        {"aif", "public.aiff-audio"},
        {"aiff", "public.aiff-audio"},
        {"aac", "public.aac-audio"},
        {"txt", "public.plain-text"},
        {"text", "public.plain-text"},
        {"json", "public.json"},
        {"srt", "public.srt"},
        {"vtt", "org.w3.webvtt"},
        {"pdf", "com.adobe.pdf"},
        {"zip", "public.zip-archive"},
        {"orrec", "com.orlentis.recording"},
    };
    return table;
}

// Climbs from parent to parent, nearest first and without the identifier itself: public.heic gives
// public.heif, public.image, public.content, public.data, public.item. The root and unknown
// identifiers give an empty list.
QStringList ancestorsOf(const QString& identifier)
{
    QStringList result;
    const auto& table = typeTable();
    QString current = table.value(identifier).parent;
    while (!current.isEmpty()) {
        result.append(current);
        current = table.value(current).parent;
    }
    return result;
}

} // namespace

// Keeps both values unchecked. The list has to hold the full chain, not just the direct parent,
// because conformsTo climbs no further.
UniformType::UniformType(QString identifier, QStringList supertypes)
    : m_identifier(std::move(identifier))
    , m_supertypes(std::move(supertypes))
{
}

// An identifier outside the table is accepted too, but it gets no supertypes and so conforms to
// nothing but itself.
UniformType UniformType::fromIdentifier(const QString& identifier)
{
    return UniformType(identifier, ancestorsOf(identifier));
}

UniformType UniformType::item() { return fromIdentifier("public.item"); }
UniformType UniformType::data() { return fromIdentifier("public.data"); }
UniformType UniformType::content() { return fromIdentifier("public.content"); }
UniformType UniformType::folder() { return fromIdentifier("public.folder"); }
UniformType UniformType::image() { return fromIdentifier("public.image"); }
UniformType UniformType::png() { return fromIdentifier("public.png"); }
UniformType UniformType::jpeg() { return fromIdentifier("public.jpeg"); }
UniformType UniformType::heic() { return fromIdentifier("public.heic"); }
UniformType UniformType::tiff() { return fromIdentifier("public.tiff"); }
UniformType UniformType::webp() { return fromIdentifier("org.webmproject.webp"); }
UniformType UniformType::gif() { return fromIdentifier("com.compuserve.gif"); }
UniformType UniformType::movie() { return fromIdentifier("public.movie"); }
UniformType UniformType::mpeg4Movie() { return fromIdentifier("public.mpeg-4"); }
UniformType UniformType::quickTimeMovie() { return fromIdentifier("com.apple.quicktime-movie"); }
UniformType UniformType::audio() { return fromIdentifier("public.audio"); }
UniformType UniformType::text() { return fromIdentifier("public.text"); }
UniformType UniformType::plainText() { return fromIdentifier("public.plain-text"); }
UniformType UniformType::json() { return fromIdentifier("public.json"); }
UniformType UniformType::pdf() { return fromIdentifier("com.adobe.pdf"); }
// Its chain runs through public.folder and public.directory to public.item, so a recording
// conforms to folder() but not to data() or content().
UniformType UniformType::recordingBundle() { return fromIdentifier("com.orlentis.recording"); }

std::optional<UniformType> UniformType::fromExtension(const QString& extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    const QString lower = extension.toLower();
    const auto known = extensionTable().constFind(lower);
    if (known != extensionTable().constEnd())
        return fromIdentifier(known.value());

    // Extensions outside the table are matched by name against the MIME database; no file is
    // opened, hence the made-up base name.
    static const QMimeDatabase mimeDatabase;
    const QList<QMimeType> candidates = mimeDatabase.mimeTypesForFileName(QStringLiteral("file.") + lower);
    if (candidates.isEmpty())
        return std::nullopt;
    const QMimeType mime = candidates.first();
    const QString name = mime.name();
    // The MIME prefix picks the nearest table type, and public.data serves where nothing matches.
    // Inheritance from text/plain is asked last, so that text formats named application/ count as
    // text while an image/ type stays an image.
    QString parent = QStringLiteral("public.data");
    if (name.startsWith(QLatin1String("image/")))
        parent = QStringLiteral("public.image");
    else if (name.startsWith(QLatin1String("video/")))
        parent = QStringLiteral("public.movie");
    else if (name.startsWith(QLatin1String("audio/")))
        parent = QStringLiteral("public.audio");
    else if (name.startsWith(QLatin1String("text/")) || mime.inherits(QStringLiteral("text/plain")))
        parent = QStringLiteral("public.text");
    // Built directly, since fromIdentifier would find no row for a dyn.mime. name and lose the
    // chain. For audio/flac the list is public.audio, public.audiovisual-content, public.content,
    // public.data, public.item.
    QStringList supertypes {parent};
    supertypes.append(ancestorsOf(parent));
    return UniformType(QStringLiteral("dyn.mime.") + name, supertypes);
}

std::optional<UniformType> UniformType::forPath(const QString& path)
{
    const QFileInfo info(path);
    // The extension goes before the folder test because a recording is itself a folder: tested the
    // other way round, an existing one would come out as plain public.folder.
    if (auto byExtension = fromExtension(info.suffix()))
        return byExtension;
    // A trailing slash is enough for a folder that does not exist; without it the disk is asked.
    if (path.endsWith(QLatin1Char('/')) || info.isDir())
        return folder();
    return std::nullopt;
}

// Empty for group types such as public.image and for dyn.mime. types, which have no row.
QString UniformType::preferredExtension() const
{
    return typeTable().value(m_identifier).preferredExtension;
}

// Works in one direction: png() conforms to image(), but image() does not conform to png(). A type
// conforms to itself.
bool UniformType::conformsTo(const UniformType& other) const
{
    return m_identifier == other.m_identifier || m_supertypes.contains(other.m_identifier);
}

} // namespace orlentis
