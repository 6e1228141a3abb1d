/*
 * Keeps the folders for recordings and exports in the application's settings and derives from them
 * the policy for where exports go. Both reads pass through storedFolder, which checks the value
 * each time, so an unusable entry gives the default folder for recordings and no folder for
 * exports. Nothing is cached but the default, so a change takes effect at the next read.
 */
#include "RecordingLibrary/RecordingFolders.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace orlentis::RecordingFolders {
namespace {

// A stored folder: a non-empty absolute path; anything else counts as absent.
std::optional<QString> storedFolder(const char* key)
{
    const QVariant value = QSettings().value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString path = value.toString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return QDir::cleanPath(path);
}

} // namespace

QString defaultRecordingsFolder()
{
    // Function-local statics are initialised once, also when first used from several threads.
    static const QString folder = [] {
        // Qt returns an empty path when it cannot determine the location, hence the fallback under
        // the home folder.
        QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (movies.isEmpty())
            movies = QDir::homePath() + QStringLiteral("/Videos");
        return QDir::cleanPath(movies + QStringLiteral("/Orlentis"));
    }();
    return folder;
}

QString recordingsFolder()
{
    return storedFolder(folderKey).value_or(defaultRecordingsFolder());
}

std::optional<QString> exportFolder()
{
    return storedFolder(exportFolderKey);
}

void setRecordingsFolder(const QString& folder)
{
    // The folder should be absolute: a relative or empty one is stored, but storedFolder then
    // counts it as absent.
    QSettings().setValue(QLatin1String(folderKey), QDir::cleanPath(folder));
}

void setExportFolder(const std::optional<QString>& folder)
{
    QSettings settings;
    // Without a folder the key is removed, and exportPolicy then places exports next to their
    // input.
    if (folder)
        settings.setValue(QLatin1String(exportFolderKey), QDir::cleanPath(*folder));
    else
        settings.remove(QLatin1String(exportFolderKey));
}

OutputPolicy exportPolicy()
{
    const std::optional<QString> folder = exportFolder();
    return OutputPolicy(folder ? OutputPolicy::Destination::inFolder(*folder) : OutputPolicy::Destination::nextToInput(),
        recordingsFolder());
}

} // namespace orlentis::RecordingFolders
