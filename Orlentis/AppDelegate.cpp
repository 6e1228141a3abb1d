#include "AppDelegate.h"

#include "AppUpdates.h"
#include "DockPolicy.h"
#include "OutputPreferences.h"
#include "Style.h"
#include "ToolCatalog.h"
#include "OrlentisUI/PermissionHelpDialog.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisLazy/LazyLibraries.h"

#include <QApplication>
#include <QIcon>
#include <QThread>

namespace orlentis::AppDelegate {

void finishLaunching()
{
    static bool finished = false;
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (finished)
        return;
    finished = true;

    ensureResources();
    // Linux has no privacy panes: "How to Allow…" explains inside the app.
    PermissionHelpDialog::install();
    JobEngine::shared().setOutputPolicy(OutputPreferences::policy());
    DockPolicy::install();
}

void startServices()
{
    static bool started = false;
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (started)
        return;
    started = true;
    // Drawing the icon loads the SVG engine, so it waits for the first
    // window; windows already shown take it up then. A missing or
    // unreadable icon keeps the one the system chose.
    const QIcon icon(QStringLiteral(":/orlentis/AppIcon.svg"));
    if (!icon.pixmap(64).isNull())
        QApplication::setWindowIcon(icon);
    runLaunchHooks(ToolCatalog::modules());
    // A write killed with the process left its hidden partial file in the
    // output folder; it is no use to anyone now.
    OutputPolicy::removeAbandonedPartialsSoon({JobEngine::shared().outputPolicy().folder(std::nullopt)});
    AppUpdates::shared().start();
    // The media and image libraries are not needed for the first window;
    // they are opened now, in the background, so that the first recording
    // or conversion does not wait for them. However the process ends, its
    // exit stops the opening first (a library opened while the process tears
    // down would run its dependencies' constructors again).
    lazy::openAllInBackground();
}

void runLaunchHooks(const QList<ToolModule*>& modules)
{
    for (ToolModule* tool : modules)
        tool->applicationDidLaunch();
}

bool offerOpenedFiles(const QList<ToolModule*>& modules, const QStringList& files)
{
    if (files.isEmpty())
        return false;
    for (ToolModule* tool : modules) {
        if (tool->open(files))
            return true;
    }
    return false;
}

} // namespace orlentis::AppDelegate
