// A recording process for the crash test: records the display with system
// sound into the folder given as its argument, prints the bundle's path once
// recording, and records until it is killed.
#include "RecorderKit/RecordingSession.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <cstdio>

using namespace orlentis;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const auto displays = CaptureSources::load().displays;
    if (displays.empty())
        return 3;
    RecordingSession session(RecordingOptions(RecordingOptions::Source::display(displays.front().id), true, std::nullopt,
                                 std::nullopt, 30, true, true),
        QString::fromLocal8Bit(argv[1]));
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &app, [&] {
        try {
            watcher.waitForFinished();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", qPrintable(localizedDescription(error)));
            app.exit(1);
            return;
        }
        std::printf("%s\n", qPrintable(session.bundleURL()));
        std::fflush(stdout);
    });
    watcher.setFuture(session.start());
    return app.exec();
}
