// Entry point of the application: one instance per user; a later launch
// passes its command line to the running one and ends.
#include "Orlentis/OrlentisApp.h"
#include "Orlentis/SingleInstance.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Orlentis");
    QApplication::setApplicationName("Orlentis");
    QApplication::setApplicationDisplayName("Orlentis");
    QApplication::setDesktopFileName("orlentis");
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments();
    const QString workingDirectory = QDir::currentPath();
    orlentis::SingleInstance instance;
    if (instance.forwardToRunningInstance(arguments, workingDirectory))
        return 0;
    instance.listen();

    orlentis::OrlentisApp orlentisApp;
    QObject::connect(&instance, &orlentis::SingleInstance::launched, &orlentisApp,
        &orlentis::OrlentisApp::handleLaunch);
    orlentisApp.start(arguments, workingDirectory);
    return app.exec();
}
