#include "RecorderKit/wayland/PortalScreenRecorder.h"

#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/wayland/StreamPointerSource.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <pthread.h>

namespace orlentis {

namespace {

// One open(): the portal's answer, then the stream's first format, or the
// failure of either.
struct Opening {
    explicit Opening(RecordingOptions options)
        : options(std::move(options))
    {
    }
    RecordingOptions options;
    // Let go once answered: the stream's handlers keep this opening, and the
    // recorder in the promise's result must not be kept alive through them.
    std::unique_ptr<QPromise<std::shared_ptr<PortalScreenRecorder>>> promise
        = std::make_unique<QPromise<std::shared_ptr<PortalScreenRecorder>>>();
    std::shared_ptr<PortalScreenRecorder> recorder;
    bool done = false; // main thread only

    void fail(std::exception_ptr error)
    {
        if (done)
            return;
        done = true;
        recorder.reset();
        promise->setException(error);
        promise->finish();
        promise.reset();
    }
    void succeed()
    {
        if (done)
            return;
        done = true;
        promise->addResult(std::move(recorder));
        promise->finish();
        promise.reset();
    }
};

// Runs `work` on the main thread, from any thread.
void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

PortalScreenRecorder::PortalScreenRecorder(std::shared_ptr<ScreenCastSession> session)
    : m_session(std::move(session))
{
}

PortalScreenRecorder::~PortalScreenRecorder()
{
    stop();
    m_stream.reset();
}

CaptureSetup PortalScreenRecorder::makeCaptureSetup(
    const RecordingOptions& options, QSize picture, const ScreenCastStream& stream, const std::optional<Place>& place)
{
    if (options.fps <= 0 || picture.width() < 2 || picture.height() < 2)
        throw RecorderError::sourceNotFound();
    CaptureSetup setup;
    const QRectF whole(QPointF(stream.position.value_or(QPoint())), QSizeF(picture));
    QRectF captureRect = whole;
    const auto& source = options.source;
    switch (source.kind()) {
    case RecordingOptions::Source::Kind::display:
    case RecordingOptions::Source::Kind::area:
        setup.filter.kind = CaptureFilter::Kind::display;
        setup.filter.displayID = source.id();
        setup.filter.displayFrame = whole.toRect();
        setup.source.displayID = source.id();
        setup.source.kind = QStringLiteral("display");
        if (source.kind() == RecordingOptions::Source::Kind::area) {
            // The area was drawn on this display's picture, in its pixels.
            const QRectF clipped = source.rect().normalized().intersected(QRectF(QPointF(), QSizeF(picture)));
            if (clipped.isEmpty())
                throw RecorderError::sourceNotFound();
            setup.configuration.sourceRect = recordedArea(clipped);
            captureRect = setup.configuration.sourceRect.translated(whole.topLeft());
            setup.source.kind = QStringLiteral("area");
        }
        break;
    case RecordingOptions::Source::Kind::window:
        setup.filter.kind = CaptureFilter::Kind::window;
        setup.filter.windowID = source.id();
        setup.source.kind = QStringLiteral("window");
        setup.source.windowID = source.id();
        break;
    }
    completeCaptureSetup(setup, options, captureRect, picture.height());
    if (place && setup.filter.kind == CaptureFilter::Kind::display) {
        // The pixels stay the picture's; the record lies in the desktop's
        // points, as the pointer is told.
        const QRectF pixels = captureRect.translated(-whole.topLeft());
        setup.filter.screenName = place->screen;
        setup.filter.pointPixelScale = place->scale;
        setup.source.captureRect = QRectF(place->origin + pixels.topLeft() / place->scale, pixels.size() / place->scale);
        setup.source.scale = place->scale;
    }
    return setup;
}

QFuture<std::shared_ptr<PortalScreenRecorder>> PortalScreenRecorder::open(const RecordingOptions& options, Locate locate)
{
    auto opening = std::make_shared<Opening>(options);
    opening->promise->start();
    QFuture<std::shared_ptr<PortalScreenRecorder>> future = opening->promise->future();

    ScreenCastPortal::Request request;
    request.type = options.source.kind() == RecordingOptions::Source::Kind::window ? ScreenCastPortal::window
                                                                                   : ScreenCastPortal::monitor;
    request.showsPointer = options.showsPointer;
    request.restoreToken = ScreenCastPortal::savedRestoreToken(request.type);
    ScreenCastPortal::open(request).then(QCoreApplication::instance(), [opening, locate = std::move(locate)](QFuture<std::shared_ptr<ScreenCastSession>> answer) {
        std::shared_ptr<ScreenCastSession> session;
        try {
            session = answer.result();
        } catch (...) {
            opening->fail(std::current_exception());
            return;
        }
        const ScreenCastStream stream = session->streams().front();
        auto recorder = std::shared_ptr<PortalScreenRecorder>(new PortalScreenRecorder(session));
        opening->recorder = recorder;
        std::weak_ptr<PortalScreenRecorder> weak = recorder;
        session->onClosed = [weak] {
            if (auto self = weak.lock())
                self->reportStop(std::make_exception_ptr(
                    PortalError(QStringLiteral("The desktop stopped sharing the screen."), QStringLiteral("portal session closed"))));
        };

        PipeWireStream::Options streamOptions;
        streamOptions.maxFps = opening->options.fps;
        if (session->cursorMode() == ScreenCastPortal::metadata) {
            streamOptions.onCursor = [raw = recorder.get()](const PipeWireStream::CursorUpdate& update) { raw->handleCursor(update); };
        }
        if (opening->options.source.kind() == RecordingOptions::Source::Kind::area)
            streamOptions.crop = recordedArea(opening->options.source.rect().normalized()).toRect();
        // Pictures that may wait for the encoder, as many as the writer's backlog holds.
        const QSize expected = stream.size.value_or(QSize(1920, 1080));
        streamOptions.poolSize = int(TrackWriter::backlogFrames(int64_t(expected.width()) * expected.height() * 4, opening->options.fps)) + 2;
        try {
            recorder->m_stream = std::make_unique<PipeWireStream>(
                session->pipeWireFd(), stream.nodeID, streamOptions,
                [raw = recorder.get()](std::shared_ptr<CapturedPicture> picture, double time) { raw->handlePicture(std::move(picture), time); },
                [weak, opening](const QString& reason) {
                    const PortalError error(QStringLiteral("The screen stream ended."), reason);
                    onMainThread([weak, opening, error] {
                        opening->fail(std::make_exception_ptr(error));
                        if (auto self = weak.lock())
                            self->reportStop(std::make_exception_ptr(error));
                    });
                },
                [opening, stream, locate](QSize size) {
                    onMainThread([opening, stream, size, locate] {
                        if (opening->done || !opening->recorder)
                            return;
                        PortalScreenRecorder& recorder = *opening->recorder;
                        const std::optional<Place> place = locate ? locate(stream, size) : std::nullopt;
                        try {
                            recorder.m_setup = makeCaptureSetup(opening->options, size, stream, place);
                        } catch (...) {
                            opening->fail(std::current_exception());
                            return;
                        }
                        if (recorder.m_session->cursorMode() == ScreenCastPortal::metadata) {
                            std::lock_guard lock(recorder.m_mutex);
                            recorder.m_pointer = std::make_shared<StreamPointerSource>(
                                place ? place->origin : QPointF(stream.position.value_or(QPoint())),
                                recorder.m_setup.source.primaryScreenHeight, place ? place->scale : 1.0);
                        }
                        opening->succeed();
                    });
                });
        } catch (...) {
            opening->fail(std::current_exception());
            return;
        }
        QTimer::singleShot(formatTimeoutMs, QCoreApplication::instance(), [opening] {
            opening->fail(std::make_exception_ptr(PortalError(QStringLiteral("The desktop's screen stream sent no picture."),
                QStringLiteral("no video format within %1 ms").arg(formatTimeoutMs))));
        });
    });
    return future;
}

QFuture<DisplayPicture> PortalScreenRecorder::takePicture(bool showsPointer)
{
    auto promise = std::make_shared<QPromise<DisplayPicture>>();
    promise->start();
    const RecordingOptions options(RecordingOptions::Source::display(CaptureSources::systemDialogID), false, std::nullopt,
        std::nullopt, 30, showsPointer, false);
    open(options).then(QCoreApplication::instance(), [promise](QFuture<std::shared_ptr<PortalScreenRecorder>> opened) {
        std::shared_ptr<PortalScreenRecorder> recorder;
        try {
            recorder = opened.result();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        // The stream's first picture, kept for the start that never comes.
        auto* poll = new QTimer(QCoreApplication::instance());
        auto waited = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [promise, recorder, poll, waited] {
            std::shared_ptr<CapturedPicture> picture;
            {
                std::lock_guard lock(recorder->m_mutex);
                picture = recorder->m_waiting;
            }
            if (!picture && (*waited += poll->interval()) < formatTimeoutMs)
                return;
            poll->deleteLater();
            if (!picture) {
                promise->setException(std::make_exception_ptr(PortalError(
                    QStringLiteral("The desktop's screen stream sent no picture."), QStringLiteral("no picture within the time"))));
            } else {
                // Pixels of its own: the view's are the stream's and go with
                // it. Converting to another format makes new ones; to the
                // format they already have it would hand back the same, so
                // those are copied.
                const bool red = picture->format == media::PixelFormat::rgbx || picture->format == media::PixelFormat::rgba;
                const QImage view(picture->bytes(), picture->width, picture->height, picture->strides[0],
                    red ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
                promise->addResult(DisplayPicture {red ? view.convertToFormat(QImage::Format_RGB32) : view.copy(),
                    recorder->setup().filter.displayFrame});
            }
            promise->finish();
            recorder->stop();
        });
        poll->start(20);
    });
    return promise->future();
}

void PortalScreenRecorder::setWriter(TrackWriter* screen)
{
    m_screen = screen;
    m_frameDuration = 1.0 / std::max(1, m_setup.configuration.fps);
}

void PortalScreenRecorder::start()
{
    {
        // Chosen before a countdown, the stream may have ended meanwhile
        // (the user stopped sharing): there is nothing to record then.
        std::lock_guard lock(m_mutex);
        if (m_endedBeforeStart)
            std::rethrow_exception(m_endedBeforeStart);
    }
    std::lock_guard lock(m_mutex);
    m_started = true;
    m_startTime = PauseClock::hostNow();
    m_droppedAtStart = m_stream ? m_stream->framesDropped() : 0;
    // The screen as it stands at the start: the newest picture from before
    // it. A stream sends nothing new until the screen changes, so that
    // picture stands for the start however long ago it came.
    m_first = std::exchange(m_waiting, nullptr);
    m_firstWritten = false;
    m_firstDue = false;
    m_firstTimer = std::make_unique<QTimer>();
    m_firstTimer->setSingleShot(true);
    QObject::connect(m_firstTimer.get(), &QTimer::timeout, m_firstTimer.get(), [this] {
        std::lock_guard lock(m_mutex);
        m_firstDue = true;
        writeFirst();
    });
    m_firstTimer->start(firstPictureWaitMs);
    m_pacer = std::thread([this] {
        pthread_setname_np(pthread_self(), "screen-pace");
        pace();
    });
}

void PortalScreenRecorder::pace()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (!m_kept) {
            m_keptChanged.wait(lock);
            continue;
        }
        const double wait = m_keptUntil - PauseClock::hostNow();
        if (wait > 0) {
            m_keptChanged.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        // Still on screen then: nothing newer came.
        write(std::exchange(m_kept, nullptr), m_keptUntil);
    }
}

void PortalScreenRecorder::offer(std::shared_ptr<CapturedPicture> picture, double time)
{
    // The picture goes in at the first of the recording's frames (whole
    // frames from its start) that begins when it was made or later, and
    // after the last one written: the track's pictures are whole frames
    // apart, as players and muxers take them without complaint.
    const double start = *m_startTime;
    double slot = start + std::ceil((time - start) / m_frameDuration - 1e-6) * m_frameDuration;
    if (m_lastTime)
        slot = std::max(slot, *m_lastTime + m_frameDuration);
    if (slot > PauseClock::hostNow()) {
        m_kept = std::move(picture);
        m_keptUntil = slot;
        m_keptChanged.notify_all();
        return;
    }
    m_kept.reset();
    write(std::move(picture), slot);
}

void PortalScreenRecorder::write(std::shared_ptr<CapturedPicture> picture, double time)
{
    ++m_delivered;
    m_lastTime = time;
    if (!m_screen->append(MediaSample::video(picture, time, m_frameDuration)) && !m_kept) {
        m_kept = std::move(picture);
        m_keptUntil = time + m_frameDuration;
        m_keptChanged.notify_all();
    }
}

void PortalScreenRecorder::writeFirst()
{
    // Without a picture yet, the first that comes stands for the start.
    if (m_firstWritten || !m_first)
        return;
    m_firstWritten = true;
    if (m_screen && !m_stopped)
        write(std::exchange(m_first, nullptr), *m_startTime);
}

std::exception_ptr PortalScreenRecorder::endedBeforeStart() const
{
    std::lock_guard lock(m_mutex);
    return m_endedBeforeStart;
}

void PortalScreenRecorder::handlePicture(std::shared_ptr<CapturedPicture> picture, double time)
{
    // Under the lock, so that the start's first picture goes in before any later one.
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    if (!m_started || !m_screen) {
        m_waiting = std::move(picture);
        return;
    }
    if (!m_firstWritten) {
        // The recording's first frame shows the newest screen of its time:
        // a picture made before the start that came after it, or one made
        // within that frame (the compositor's picture without what has just
        // left the screen, the countdown's bubble), takes the kept one's
        // place at the start.
        if (time <= *m_startTime + m_frameDuration) {
            m_first = std::move(picture);
            if (m_firstDue)
                writeFirst();
            return;
        }
        // A later frame's picture: the kept one is final. Without one (the
        // stream sent nothing before), this first picture of the stream is
        // the earliest sight of the screen there is, and stands for the start.
        if (!m_first) {
            m_first = std::move(picture);
            writeFirst();
            return;
        }
        writeFirst();
    }
    // Never before the first picture (a stream's times may step back).
    time = std::max(time, *m_startTime + lateStartPictureStep);
    offer(std::move(picture), time);
}

int64_t PortalScreenRecorder::picturesLost() const
{
    // The stream counts nothing more once stopped.
    std::lock_guard lock(m_mutex);
    if (!m_started || !m_stream)
        return 0;
    return m_stream->framesDropped() - m_droppedAtStart;
}

void PortalScreenRecorder::handleCursor(const PipeWireStream::CursorUpdate& update)
{
    std::shared_ptr<StreamPointerSource> pointer;
    {
        std::lock_guard lock(m_mutex);
        pointer = m_pointer;
    }
    if (pointer)
        pointer->update(update);
}

std::shared_ptr<PointerSource> PortalScreenRecorder::pointerSource() const
{
    std::lock_guard lock(m_mutex);
    if (m_pointer)
        return m_pointer;
    return std::make_shared<NoPointerSource>();
}

void PortalScreenRecorder::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // A recording stopped before a newer picture came holds the one kept at the start.
        if (m_started && !m_stopped) {
            writeFirst();
            // A picture kept for its frame, when that has come.
            if (m_kept && m_keptUntil <= PauseClock::hostNow())
                write(std::exchange(m_kept, nullptr), m_keptUntil);
        }
        m_stopped = true;
        m_waiting.reset();
        m_kept.reset();
    }
    m_keptChanged.notify_all();
    if (m_pacer.joinable())
        m_pacer.join();
    m_firstTimer.reset();
    if (m_stream)
        m_stream->stop();
    if (m_session)
        m_session->close();
}

void PortalScreenRecorder::reportStop(std::exception_ptr error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        if (!m_started) {
            // Kept for start(), which then fails with it.
            if (!m_endedBeforeStart)
                m_endedBeforeStart = error;
            return;
        }
    }
    if (m_reported.exchange(true))
        return;
    if (onUnexpectedStop)
        onUnexpectedStop(error);
}

} // namespace orlentis
