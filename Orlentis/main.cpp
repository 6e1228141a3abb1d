// Entry point of the application: one instance per user; a later launch
// passes its command line to the running one and ends. An unattended
// recording is never handed over: two recorders would share one display
// and one shortcut, so it fails while another instance runs.
#include "CommandLine.h"
#include "DisplayOpening.h"
#include "OrlentisApp.h"
#include "ToolCatalog.h"
#include "Usage.h"
#include "Orlentis/SingleInstance.h"
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/NumberText.h"
#include "RecordingTool/LaunchAutomation.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    // Before the application object: the usage and a refused line need no display.
    orlentis::CommandLine commandLine;
    try {
        commandLine = orlentis::CommandLine::parse(argc, argv, orlentis::ToolCatalog::toolIDs());
    } catch (const orlentis::UsageError& error) {
        std::fprintf(stderr, "%s\n", error.line().toUtf8().constData());
        return 2;
    }
    if (commandLine.help) {
        std::fputs(orlentis::Usage::text().toUtf8().constData(), stdout);
        return 0;
    }
    // A recording to edit that is none is said before any window opens.
    if (const std::optional<QString> refusal
        = orlentis::LaunchAutomation::editRefusal(commandLine.recorder, QDir::currentPath())) {
        std::fprintf(stderr, "%s\n", refusal->toUtf8().constData());
        return 1;
    }
    orlentis::DisplayOpening opening(commandLine.platform, commandLine.display);
    // "--display=:1" means what "--display :1" does; Qt reads only the latter.
    QList<QByteArray> qtArguments = orlentis::CommandLine::argumentsForQt(argc, argv);
    std::vector<char*> qtArgv;
    for (QByteArray& argument : qtArguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArguments.size());
    QApplication app(qtArgc, qtArgv.data());
    // Qt took every locale category from the environment; numbers handed to
    // libraries as text must still read as written.
    orlentis::keepNumbersReadAsWritten();
    opening.finish();
    QApplication::setOrganizationName("Orlentis");
    QApplication::setApplicationName("Orlentis");
    QApplication::setApplicationDisplayName("Orlentis");
    QApplication::setDesktopFileName("orlentis");
    QApplication::setQuitOnLastWindowClosed(false);

    // What Qt left of the line, with no name that is not text decoded to a look-alike.
    qsizetype notText = 0;
    const QStringList arguments = orlentis::CommandLine::arguments(qtArgc, qtArgv.data(), &notText);
    if (notText > 0)
        std::fprintf(stderr, "orlentis: %s\n", orlentis::leftOutSentence(notText).toUtf8().constData());
    const QString workingDirectory = QDir::currentPath();
    orlentis::SingleInstance instance;
    if (commandLine.recorder.duration()) {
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
    orlentisApp.start(commandLine, workingDirectory);
    return app.exec();
}
