/*
 * Each call goes to the settings store afresh, so nothing is cached here. Odd stored values are
 * accepted as they are and turned into defaults on reading. Both output setters write first and
 * then rebuild the whole policy from the store, so changing one value carries the other along to
 * the engine.
 */
#include "OutputPreferences.h"

#include "OrlentisCore/JobEngine.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

namespace orlentis {

namespace OutputPreferences {

bool nextToInput()
{
    const QVariant stored = QSettings().value(destinationKey);
    // A missing value, another type or text such as "Folder" gives true; the comparison is
    // case-sensitive.
    return !(stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("folder"));
}

QString folder()
{
    const QVariant stored = QSettings().value(folderKey);
    QString path;
    if (stored.typeId() == QMetaType::QUrl)
        path = stored.toUrl().isLocalFile() ? stored.toUrl().toLocalFile() : QString();
    else if (stored.typeId() == QMetaType::QString)
        path = stored.toString().startsWith(QLatin1String("file:")) ? QUrl(stored.toString()).toLocalFile()
                                                                    : stored.toString();
    // Only an absolute local path is a folder location; anything else counts as absent.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return OutputPolicy::defaultFolder();
    return QDir::cleanPath(path);
}

OutputPolicy policy()
{
    const QString chosen = folder();
    return OutputPolicy(nextToInput() ? OutputPolicy::Destination::nextToInput()
                                      : OutputPolicy::Destination::inFolder(chosen),
        chosen);
}

void setDestination(bool nextToInput, JobEngine* engine)
{
    // Must come before policy(), which reads the value back from the store.
    QSettings().setValue(destinationKey, nextToInput ? QStringLiteral("nextToInput") : QStringLiteral("folder"));
    (engine ? *engine : JobEngine::shared()).setOutputPolicy(policy());
}

void setFolder(const QString& folder, JobEngine* engine)
{
    // An empty `folder` stays empty here, so folder() then returns the default.
    QSettings().setValue(folderKey, QDir::cleanPath(folder));
    (engine ? *engine : JobEngine::shared()).setOutputPolicy(policy());
}

} // namespace OutputPreferences

namespace DockPreferences {

bool alwaysShow()
{
    return QSettings().value(alwaysShowKey, false).toBool();
}

void setAlwaysShow(bool alwaysShow)
{
    QSettings().setValue(alwaysShowKey, alwaysShow);
}

} // namespace DockPreferences

} // namespace orlentis
