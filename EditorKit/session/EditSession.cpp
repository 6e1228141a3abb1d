#include "EditorKit/session/EditSession.h"

#include "RecordingBundle/RecordingTracks.h"
#include "OrlentisCore/OutputPolicy.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/JsonCoding.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <cmath>

namespace orlentis {
namespace {

// Renames the damaged file to the first free "edit (unreadable)…" name and
// returns that name's path (empty when the file went meanwhile); the rename
// never replaces a file, so another attempt takes the next name.
QString setAside(const QString& bundle, const QString& path)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString target = OutputPolicy::uniquePath(bundle, EditSession::unreadableName, QStringLiteral("json"));
        QFile file(path);
        if (file.rename(target))
            return target;
        if (!QFileInfo::exists(path))
            return {}; // gone meanwhile: nothing left to protect
        if (!QFileInfo::exists(target)) {
            throw EditSessionError(QStringLiteral("The edit of this recording couldn\u2019t be read, and it couldn\u2019t "
                                                  "be kept aside as \u201C%1\u201D: %2")
                                       .arg(QFileInfo(target).fileName(), file.errorString()));
        }
    }
    throw EditSessionError(QStringLiteral("The edit of this recording couldn\u2019t be read, and it couldn\u2019t be kept aside."));
}

} // namespace

const QString EditSession::unreadableName = QStringLiteral("edit (unreadable)");

EditModel EditSession::loadEdit(const QString& bundle, const DurationProbe& screenDuration)
{
    return open(bundle, screenDuration).edit;
}

EditSession::Opened EditSession::open(const QString& bundle, const DurationProbe& screenDuration, Access access)
{
    const QString path = BundlePath::of(bundle, RecordingManifest::editFile);
    const bool exists = QFileInfo::exists(path);
    QString unreadableBecause;
    if (exists) {
        try {
            return EditModel::read(bundle);
        } catch (const DecodingError& error) {
            // Falls back to a new edit below.
            unreadableBecause = error.message();
        } catch (const FileError& error) {
            // Unreadable, or not a regular file (a FIFO would never answer): the same.
            unreadableBecause = error.message();
        }
    }

    const RecordingManifest manifest = RecordingManifest::read(bundle);
    QString setAsideAs;
    if (exists && access == Access::readWrite)
        setAsideAs = setAside(bundle, path);
    std::optional<double> duration = screenDuration ? screenDuration(bundle) : std::nullopt;
    // A length that is not a number would make every later save fail.
    if (duration && !std::isfinite(*duration))
        duration.reset();
    EditModel edit(duration.value_or(0), manifest.showsPointer.value_or(true), Background::none());
    edit.camera.mirror = manifest.mirrorsCamera.value_or(true);
    return {edit, setAsideAs, unreadableBecause};
}

std::optional<double> EditSession::recordingLength(const QString& bundle)
{
    try {
        return RecordingTracks::length(OpenedRecording::read(bundle));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

EditModel EditSession::loadEdit(const QString& bundle)
{
    return loadEdit(bundle, &recordingLength);
}

EditSession::Opened EditSession::open(const QString& bundle, Access access)
{
    return open(bundle, &recordingLength, access);
}

int EditSession::removeUnusedImports(const QString& bundle, const EditModel& edit, const QStringList& kept)
{
    // What the edit names, as the paths they lead to inside the bundle.
    QSet<QString> used;
    for (const QString& path : kept)
        used.insert(QDir::cleanPath(path));
    const auto use = [&](const QString& name) {
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('/')))
            used.insert(QDir::cleanPath(bundle + QLatin1Char('/') + name));
    };
    if (edit.background.fill.kind == Background::Fill::Kind::image)
        use(edit.background.fill.path);
    for (const AudioClip& clip : edit.audio.clips)
        use(clip.file);

    int removed = 0;
    for (const QString& folder : {QStringLiteral("backgrounds"), QStringLiteral("audio")}) {
        const QDir dir(bundle + QLatin1Char('/') + folder);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
            if (entry.fileName().startsWith(QLatin1Char('.')) || (!entry.isFile() && !entry.isSymLink()))
                continue;
            if (used.contains(QDir::cleanPath(entry.absoluteFilePath())))
                continue;
            if (QFile::remove(entry.absoluteFilePath()))
                ++removed;
        }
    }
    return removed;
}

} // namespace orlentis
