// A recording process for the crash tests: records the display with system
// sound into the folder given as its first argument (with "--area", only a
// 320 × 240 area at 1550, 800, or at the x and y given after it), prints the
// bundle's path once recording, and records until it is killed; with
// "--until-input-ends" (after the area, if any), until its standard input
// ends, then stops the recording, prints the reason it stopped by itself if it
// did, and exits.
#include "RecorderKit/session/RecordingSession.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace orlentis;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    if (argc < 2)
        return 2;
    const auto displays = CaptureSources::load().displays;
    if (displays.empty())
        return 3;
    const QList<QByteArray> options(argv + 2, argv + argc);
    const bool area = !options.isEmpty() && options.front() == "--area";
    const bool placed = area && options.size() > 2 && options[1] != "--until-input-ends";
    const QPointF corner = placed ? QPointF(options[1].toDouble(), options[2].toDouble()) : QPointF(1550, 800);
    const auto source = area ? RecordingOptions::Source::area(displays.front().id, QRectF(corner, QSizeF(320, 240)))
                             : RecordingOptions::Source::display(displays.front().id);
    RecordingSession session(RecordingOptions(source, true, std::nullopt, std::nullopt, 30, true, true), QString::fromLocal8Bit(argv[1]));
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &app, [&] {
        try {
            watcher.waitForFinished();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", qPrintable(localizedDescription(error)));
            app.exit(1);
            return;
        }
        std::printf("%s\n", qPrintable(session.bundlePath()));
        std::fflush(stdout);
    });
    watcher.setFuture(session.start());
    QString stoppedBy;
    session.onUnexpectedStop = [&](const std::exception& error) { stoppedBy = RecordingSession::stopReason(error); };
    std::unique_ptr<QSocketNotifier> input;
    QFutureWatcher<std::optional<RecordingManifest>> stopping;
    if (options.contains("--until-input-ends")) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&] {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) > 0)
                return;
            input->setEnabled(false);
            QObject::connect(&stopping, &QFutureWatcherBase::finished, &app, [&] {
                if (!stoppedBy.isEmpty())
                    std::printf("%s\n", qPrintable(stoppedBy));
                std::fflush(stdout);
                app.exit(0);
            });
            stopping.setFuture(session.stop());
        });
    }
    return app.exec();
}
