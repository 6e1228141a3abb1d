// Entry point of the application: one instance per user; a later launch
// passes its command line to the running one and ends. An unattended
// recording is never handed over: two recorders would share one display
// and one shortcut, so it fails while another instance runs.
#include "OrlentisApp.h"
#include "Usage.h"
#include "Orlentis/SingleInstance.h"
#include "RecordingTool/LaunchAutomation.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object: the usage needs no display.
    if (orlentis::Usage::isAsked(argc, argv)) {
        std::fputs(orlentis::Usage::text().toUtf8().constData(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Orlentis");
    QApplication::setApplicationName("Orlentis");
    QApplication::setApplicationDisplayName("Orlentis");
    QApplication::setDesktopFileName("orlentis");
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments();
    const QString workingDirectory = QDir::currentPath();
    orlentis::SingleInstance instance;
    if (orlentis::LaunchAutomation::asksForUnattendedRecording(arguments)) {
        if (instance.isAnotherInstanceRunning()) {
            std::fputs("autorecord failed: Orlentis is already running\n", stderr);
            return 1;
        }
    } else if (instance.forwardToRunningInstance(arguments, workingDirectory)) {
        return 0;
    }
    instance.listen();

    orlentis::OrlentisApp orlentisApp;
    orlentisApp.quitOnTerminationSignals();
    QObject::connect(&instance, &orlentis::SingleInstance::launched, &orlentisApp,
        &orlentis::OrlentisApp::handleLaunch);
    orlentisApp.start(arguments, workingDirectory);
    return app.exec();
}
