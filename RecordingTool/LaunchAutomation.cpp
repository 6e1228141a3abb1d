#include "RecordingTool/LaunchAutomation.h"

#include "OrlentisCore/Error.h"
#include "EditorUI/EditorWindows.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecorderUI/RecorderModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <unistd.h>

namespace orlentis::LaunchAutomation {

int Arguments::frameRate() const
{
    // A rate the capture engine cannot honour counts as absent.
    if (!fps)
        return 60;
    const double whole = std::trunc(*fps);
    return whole >= 1 && whole <= 240 ? int(whole) : 60;
}

QString expandedPath(const QString& path, const QString& workingDirectory)
{
    QString expanded = path;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + path.mid(1);
    return QDir(workingDirectory).absoluteFilePath(expanded);
}

Exits Exits::process()
{
    Exits exits;
    exits.writeError = [](const QString& line) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
    exits.terminate = [](int status) { QCoreApplication::exit(status); };
    exits.kill = [] { ::kill(::getpid(), SIGKILL); };
    return exits;
}

std::optional<QString> editRefusal(const Arguments& arguments, const QString& workingDirectory)
{
    if (!arguments.edit)
        return std::nullopt;
    const QString bundle = expandedPath(*arguments.edit, workingDirectory);
    try {
        RecordingManifest::read(bundle);
    } catch (const std::exception& error) {
        return QStringLiteral("orlentis: \u201C%1\u201D is not a recording: %2")
            .arg(QDir::toNativeSeparators(bundle), localizedDescription(error));
    }
    return std::nullopt;
}

void openWindows(const Arguments& arguments, const QString& workingDirectory, const QString& recordingsFolder)
{
    if (arguments.library)
        RecordingsWindow::open(recordingsFolder);
    if (arguments.edit)
        EditorWindows::open(expandedPath(*arguments.edit, workingDirectory));
}

void handleForwarded(RecorderModel& model, const Arguments& arguments, const QString& workingDirectory)
{
    openWindows(arguments, workingDirectory, model.recordingsFolder());
    if (arguments.toggleRecording)
        model.toggleRecording();
}

QString toggleCommand()
{
    return QStringLiteral("orlentis --toggle-recording");
}

std::optional<MainTask> run(RecorderModel& model, const Arguments& parsed, const QString& workingDirectory, Exits exits)
{
    if (!parsed.duration()) {
        handleForwarded(model, parsed, workingDirectory);
        return std::nullopt;
    }
    openWindows(parsed, workingDirectory, model.recordingsFolder());
    return recordUnattended(model, parsed, std::move(exits));
}

MainTask recordUnattended(RecorderModel& model, Arguments arguments, Exits exits)
{
    // std::function rather than lambda types here and below: what a coroutine
    // keeps across its waits needs types with linkage.
    const std::function<void(const QString&)> fail = [&exits](const QString& message) {
        exits.writeError(QStringLiteral("autorecord failed: ") + message + QLatin1Char('\n'));
        exits.terminate(1);
    };
    // The recorder counts as busy from here on: neither the shortcut nor the
    // page can start a second recording beside this one.
    if (model.isBusy()) {
        fail(QStringLiteral("the recorder is busy"));
        co_return;
    }
    model.setUnattendedBundle(QString());
    auto refreshing = model.sources().refreshSources().future();
    co_await awaitFuture(&model, std::move(refreshing));
    if (model.sources().displays().empty()) {
        model.setUnattendedBundle(std::nullopt);
        fail(QStringLiteral("no display"));
        co_return;
    }
    CaptureServices& capture = *model.environment().capture;
    std::optional<QString> microphone;
    if (!arguments.noMic)
        microphone = capture.defaultMicrophoneID();
    std::optional<QString> camera;
    if (arguments.camera)
        camera = capture.defaultCameraID();
    const RecordingOptions options(RecordingOptions::Source::display(model.sources().displays().front().id), !arguments.noSystemAudio,
        microphone, camera, arguments.frameRate(), true, true);

    // Sound that cannot be recorded is said before anything is begun.
    try {
        capture.checkSound(options);
    } catch (const std::exception& error) {
        model.setUnattendedBundle(std::nullopt);
        fail(localizedDescription(error));
        co_return;
    }

    // The application began to quit meanwhile: nothing is recorded.
    if (model.isQuitting()) {
        model.setUnattendedBundle(std::nullopt);
        co_return;
    }
    const QString folder = model.recordingsFolder();
    QDir().mkpath(folder);
    // The application's windows stay out of the picture, as they do when
    // recording from the page; the process ends with them hidden.
    model.hideOwnWindows();
    std::shared_ptr<RecordingRun> run(capture.makeRun(options, folder, nullptr));
    model.setUnattendedBundle(run->bundlePath());
    // The recording ends when its time is up, or earlier when it stops by
    // itself (the disk is full, the display went away).
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    const std::function<void()> end = [ended] {
        if (!ended->future().isFinished())
            ended->finish();
    };
    // Quitting (a signal, the tray's Exit) ends it early, as its time running out would.
    const QMetaObject::Connection quitting = QObject::connect(&model, &RecorderModel::quitting, &model, end);
    auto stoppedBy = std::make_shared<std::optional<QString>>();
    run->onUnexpectedStop = [stoppedBy, end](const QString& message) {
        if (!*stoppedBy)
            *stoppedBy = RecordingSession::stopReason(message);
        end();
    };
    try {
        auto starting = run->start();
        co_await awaitFuture(&model, std::move(starting));
    } catch (const std::exception& error) {
        model.setUnattendedBundle(std::nullopt);
        model.restoreHiddenWindows();
        fail(localizedDescription(error));
        co_return;
    }
    model.setUnattendedBundle(run->bundlePath());

    const double seconds = std::max(0.0, *arguments.duration());
    QTimer::singleShot(int(std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()))), Qt::PreciseTimer, &model, end);
    auto waiting = ended->future();
    co_await awaitFuture(&model, std::move(waiting));
    QObject::disconnect(quitting);

    if (arguments.crashAfter && !*stoppedBy) {
        exits.kill();
        co_return;
    }
    std::optional<QString> failure = *stoppedBy;
    if (!failure) {
        try {
            auto stopping = run->stop();
            co_await awaitFuture(&model, std::move(stopping));
        } catch (const std::exception& error) {
            // The bundle stays recoverable; the report says what it holds.
            failure = localizedDescription(error);
        }
    }
    auto reporting = capture.report(run->bundlePath());
    const QString report = co_await awaitFuture(&model, std::move(reporting));
    RecorderModel::writeReport(run->bundlePath(), report);
    model.setUnattendedBundle(std::nullopt);
    if (failure) {
        fail(*failure);
        co_return;
    }
    exits.terminate(0);
}

} // namespace orlentis::LaunchAutomation
