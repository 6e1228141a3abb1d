// The screen of a recording on a Wayland desktop: the display or window the
// user chose in the desktop's dialog (or the one the last recording chose,
// restored without asking), as a PipeWire stream. Each new picture goes to the
// screen writer with its stream time on the host clock, exactly as the X11
// grab hands on its pictures; an area is cut out of the display's picture.
// As with the grab, the pictures go to the writer whole frames apart and
// none before its time: here each at the first frame of the recording from
// its time on (one that comes
// sooner waits for its frame, and a newer one takes its place), and a
// picture the writer dropped is handed on again a frame later: the stream
// sends nothing new while the screen rests.
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/PointerSource.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/ScreenCapture.h"
#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/wayland/PipeWireStream.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"

#include <QFuture>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orlentis {

class StreamPointerSource;

class PortalScreenRecorder : public ScreenCapture {
public:
    // How long the stream may take to agree on its picture size.
    static constexpr int formatTimeoutMs = 10000;

    // Which of the desktop's screens the stream shows, where the screens
    // tell: its name (QScreen::name()), its top-left corner in the desktop's
    // layout (logical points) and its pixels per point.
    struct Place {
        QString screen;
        QPointF origin;
        double scale = 1.0;
    };
    // Finds the place of a stream whose pictures are `picture` pixels; none
    // when the screens do not tell it.
    using Locate = std::function<std::optional<Place>(const ScreenCastStream& stream, QSize picture)>;

    // Asks the desktop for the source of `options` (a window source asks
    // for a window, a display or area source for a display), opens its
    // stream and waits until its picture size is known. Fails with
    // CancellationError when the user cancels the dialog, with PortalError
    // when the desktop refuses or has no portal, and with
    // RecorderError::sourceNotFound for an area outside the picture. Main
    // thread. `locate` (none: nothing locates it) places the display it
    // records once the picture size is known.
    static QFuture<std::shared_ptr<PortalScreenRecorder>> open(const RecordingOptions& options, Locate locate = {});

    // One picture of the display the desktop shares (its dialog, or the last
    // choice restored), as a recording would see it; the stream is closed
    // again. Fails as open() does, or with PortalError when no picture comes.
    static QFuture<DisplayPicture> takePicture(bool showsPointer);

    ~PortalScreenRecorder() override;

    // What the recording captures, from the stream's real picture size.
    const CaptureSetup& setup() const override { return m_setup; }
    const ScreenCastSession& session() const { return *m_session; }
    // Where the pointer event recorder reads the pointer: the stream's cursor
    // metadata where the desktop sends it, else nothing (the pointer is then
    // drawn into the picture, or left out).
    std::shared_ptr<PointerSource> pointerSource() const override;

    void setWriter(TrackWriter* screen) override;
    // Throws the cause when the stream ended before it (the desktop stopped sharing).
    void start() override;
    std::exception_ptr endedBeforeStart() const override;
    void stop() override;
    int64_t framesDelivered() const override { return m_delivered; }
    int64_t ticksMissed() const override { return m_stream ? m_stream->framesDropped() : 0; }
    int64_t picturesLost() const override;

    // The capture setup of `options` for a stream whose pictures are
    // `picture` pixels: the whole picture for a display or window, the
    // area's part of it for an area. A display at a known `place` is
    // recorded there, in points at its scale, and named by its screen;
    // elsewhere at the place the portal told, one point a pixel. Throws
    // RecorderError::sourceNotFound for an area outside the picture or a
    // frame rate that is not positive.
    static CaptureSetup makeCaptureSetup(const RecordingOptions& options, QSize picture, const ScreenCastStream& stream,
        const std::optional<Place>& place = std::nullopt);

private:
    explicit PortalScreenRecorder(std::shared_ptr<ScreenCastSession> session);
    void handlePicture(std::shared_ptr<CapturedPicture> picture, double time);
    void handleCursor(const PipeWireStream::CursorUpdate& update);
    void reportStop(std::exception_ptr error);
    // Writes the kept first picture at the start time, once there is one;
    // under m_mutex.
    void writeFirst();
    // Hands `picture` of `time` to the writer at its frame, now or, when
    // that frame is still to come, then; under m_mutex.
    void offer(std::shared_ptr<CapturedPicture> picture, double time);
    // Hands it on now; kept to be handed on again a frame later when the
    // writer drops it. Under m_mutex.
    void write(std::shared_ptr<CapturedPicture> picture, double time);
    // The pacing thread: hands on the kept picture when its time comes.
    void pace();

    std::shared_ptr<ScreenCastSession> m_session;
    CaptureSetup m_setup;
    std::unique_ptr<PipeWireStream> m_stream;
    TrackWriter* m_screen = nullptr;
    double m_frameDuration = 1.0 / 60;

    // The stream's thread hands pictures on; start() and stop() on the main thread.
    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_stopped = false;
    // The newest picture from before the start: the screen as it is when
    // recording starts, written at the start (no new picture comes until
    // the screen changes).
    std::shared_ptr<CapturedPicture> m_waiting;
    std::shared_ptr<StreamPointerSource> m_pointer; // once the picture's size is known
    // When start() was called (host clock): the time of the first picture,
    // the recording's start.
    std::optional<double> m_startTime;
    static constexpr double lateStartPictureStep = 0.001;
    // The screen at the start until it is written, at the start: the
    // newest picture made before the start or within the recording's first
    // frame. It is written once a picture of a later frame comes (a stream
    // sends its pictures in order), or once pictures of the first frame had
    // time to come (a still screen sends none), or at the stop. The
    // recording so covers from its start whenever the screen first changes.
    std::shared_ptr<CapturedPicture> m_first;
    bool m_firstWritten = false;
    bool m_firstDue = false; // the first frame's pictures had their time
    std::unique_ptr<QTimer> m_firstTimer; // main thread
    // How late a picture of the first frame may come: a compositor on a
    // loaded machine may take a second or more to send the picture without
    // what has just left the screen.
    static constexpr int firstPictureWaitMs = 3000;
    // The newest picture not yet handed on, and when it may be (a frame
    // after the last one handed on, whose time is m_lastTime).
    std::shared_ptr<CapturedPicture> m_kept;
    double m_keptUntil = 0;
    std::optional<double> m_lastTime;
    std::condition_variable m_keptChanged;
    std::thread m_pacer; // from start() to stop()
    // The stream's dropped pictures when the recording started.
    int64_t m_droppedAtStart = 0;
    // Why the stream ended before start(), which then fails with it.
    std::exception_ptr m_endedBeforeStart;

    std::atomic<bool> m_reported {false};
    std::atomic<int64_t> m_delivered {0};
};

} // namespace orlentis
