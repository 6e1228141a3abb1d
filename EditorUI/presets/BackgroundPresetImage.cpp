/*
 * Converts a background between the form a preset keeps and the form an edit keeps, and tells
 * whether an edit already shows a preset. storedForm makes an image path inside a bundle absolute,
 * so that it still leads to the file from another bundle. forBundle goes the other way and looks
 * for an equal picture in the bundle before it calls the import function. Pictures are matched by
 * their bytes, since copies in different bundles have different paths. Backgrounds without an
 * image path pass through the conversions unchanged.
 */
#include "EditorUI/presets/BackgroundPresetImage.h"

#include "OrlentisCore/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace orlentis::BackgroundPresetImage {
namespace {

// The closing slash keeps a sibling from matching: "/v/A.orrec2/x.png" starts with "/v/A.orrec"
// but not with "/v/A.orrec/".
QString folderPrefix(const QString& bundle)
{
    return QDir::cleanPath(bundle) + QLatin1Char('/');
}

bool isImage(const Background& background)
{
    return background.fill.kind == Background::Fill::Kind::image && !background.fill.path.isEmpty();
}

// <some bundle>.orrec/backgrounds/<file>: where the editor keeps imported images.
bool isImportedImage(const QString& absolutePath)
{
    const QFileInfo file(absolutePath);
    const QFileInfo folder(file.path());
    return folder.fileName() == QLatin1String("backgrounds") && QFileInfo(folder.path()).suffix() == QLatin1String("orrec");
}

// Whether two files hold the same bytes.
bool samePicture(const QString& a, const QString& b)
{
    FileDescriptor firstFile, secondFile;
    try {
        firstFile = RegularFile::open(a);
        secondFile = RegularFile::open(b);
    } catch (const FileError&) {
        // A file that cannot be opened counts as different, so forBundle goes on to other
        // candidates or the import.
        return false;
    }
    QFile first;
    QFile second;
    // The FileDescriptor objects keep ownership of the handles; DontCloseHandle stops QFile from
    // closing them as well. Files of unequal size are told apart without reading them.
    if (!first.open(firstFile.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
        || !second.open(secondFile.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || first.size() != second.size())
        return false;
    constexpr qint64 block = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray x = first.read(block);
        // An empty block before the end means the read failed; without this test the loop might
        // never finish.
        if (x.isEmpty() || x != second.read(block))
            return false;
    }
    return true;
}

// This bundle's copy of the picture at `absolutePath`, as a path in the
// bundle: the picture `current` shows when it is that one, else any of the
// bundle's imported images that is.
std::optional<QString> copyInBundle(const QString& absolutePath, const QString& bundle, const Background& current)
{
    const QString prefix = folderPrefix(bundle);
    // The picture on display is tried first, so applying a preset that shows the same image keeps
    // the edit's present path even if the folder holds another equal copy.
    if (isImage(current) && !current.fill.path.startsWith(QLatin1Char('/'))) {
        const QString shown = QDir::cleanPath(Background::imagePath(current.fill.path, bundle));
        if (shown.startsWith(prefix) && samePicture(shown, absolutePath))
            return shown.mid(prefix.size());
    }
    const QDir folder(prefix + QStringLiteral("backgrounds"));
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        // The size test spares opening files that cannot match.
        if (file.size() == QFileInfo(absolutePath).size() && samePicture(file.filePath(), absolutePath))
            return QStringLiteral("backgrounds/") + file.fileName();
    }
    return std::nullopt;
}

} // namespace

Background storedForm(const Background& background, const QString& bundle)
{
    if (!isImage(background) || background.fill.path.startsWith(QLatin1Char('/')))
        return background;
    const QString absolute = QDir::cleanPath(Background::imagePath(background.fill.path, bundle));
    // A path that climbs out of its bundle is not made into a file name
    // anywhere else; it stays as the edit holds it.
    if (!absolute.startsWith(folderPrefix(bundle)))
        return background;
    Background stored = background;
    stored.fill.path = absolute;
    return stored;
}

Background forBundle(const Background& preset, const QString& bundle, const ImageImport& import, const Background& current)
{
    if (!isImage(preset) || !preset.fill.path.startsWith(QLatin1Char('/')))
        return preset;
    const QString absolute = QDir::cleanPath(preset.fill.path);
    Background result = preset;
    const QString prefix = folderPrefix(bundle);
    // A path in this bundle becomes relative: with bundle "/v/A.orrec",
    // "/v/A.orrec/backgrounds/sea.png" turns into "backgrounds/sea.png". One imported into another
    // bundle is reused or imported. Any other absolute path stays as it is.
    if (absolute.startsWith(prefix))
        result.fill.path = absolute.mid(prefix.size());
    else if (isImportedImage(absolute)) {
        const std::optional<QString> copy = copyInBundle(absolute, bundle, current);
        result.fill.path = copy ? *copy : import(absolute);
    }
    return result;
}

bool holds(const Background& preset, const Background& current, const QString& bundle)
{
    const Background shown = storedForm(current, bundle);
    if (preset == shown)
        return true;
    if (!isImage(preset) || !isImage(shown))
        return false;
    // With the preset's path put in, equality means that everything but the path agrees. The byte
    // comparison stands last because it reads both files.
    Background samePath = shown;
    samePath.fill.path = preset.fill.path;
    return samePath == preset && shown.fill.path.startsWith(QLatin1Char('/')) && isImportedImage(preset.fill.path)
        && samePicture(shown.fill.path, preset.fill.path);
}

} // namespace orlentis::BackgroundPresetImage
