// What a recording session drives to fill its screen track: the X11 grab
// (x11/X11ScreenRecorder.h) or, on Wayland, the desktop portal's PipeWire
// stream (wayland/PortalScreenRecorder.h), as its back-end opens it
// (CaptureBackend::openScreen). Each hands its pictures straight to the
// screen writer, stamped on the host clock.
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/PointerSource.h"
#include "RecorderKit/TrackWriter.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // What it captures: the source, the picture size and rate, the sound
    // settings and the manifest's source record.
    virtual const CaptureSetup& setup() const = 0;
    // Where the pointer event recorder reads the pointer beside this
    // capture: the X server's, or the stream's cursor metadata (nothing
    // where the desktop sends none). Throws CaptureError without an X server.
    virtual std::shared_ptr<PointerSource> pointerSource() const = 0;
    // The writer of the screen track, set once before start().
    virtual void setWriter(TrackWriter* screen) = 0;
    // Why the capture ended while it waited for start() (the desktop
    // stopped sharing), or nothing; start() then fails with it.
    virtual std::exception_ptr endedBeforeStart() const { return nullptr; }

    // Starts capturing.
    virtual void start() = 0;
    // Stops capturing; nothing is delivered afterwards. Harmless when repeated.
    virtual void stop() = 0;

    // Called once, from a capture thread, when capture stops by itself: a
    // CaptureError, or why the recording cannot go on (RecorderError).
    std::function<void(std::exception_ptr)> onUnexpectedStop;

    // Frames handed to the screen writer so far.
    virtual int64_t framesDelivered() const = 0;
    // Frames the source could not take: grab ticks that passed while a grab
    // ran late, pictures that came while every buffer waited for the encoder.
    virtual int64_t ticksMissed() const = 0;
    // Pictures the desktop delivered while recording that never reached the
    // screen writer (a grab takes its own pictures and loses none of them).
    // Counted with the screen track's dropped samples.
    virtual int64_t picturesLost() const { return 0; }

    // What a grab that runs on ticks of its own did so far, to tell where a
    // stretch without pictures came from: ticks that did not run, a screen
    // that did not change, grabs the server did not answer, or pictures the
    // writer dropped. Times are on the host clock.
    struct Activity {
        int64_t ticks = 0; // taken
        int64_t changed = 0; // ticks that saw a change
        int64_t grabsAsked = 0;
        int64_t grabsAnswered = 0;
        int64_t refused = 0; // answered pictures the writer dropped
        double longestTickGap = 0; // seconds between two ticks taken
        double longestTickGapEnd = 0; // when the tick after it ran
        double latestTick = 0; // seconds the latest tick ran after its due time
        double longestAnswer = 0; // seconds from asking for a grab to taking its picture
    };
    // Nothing where the desktop sends the pictures.
    virtual std::optional<Activity> activity() const { return std::nullopt; }
};

// One picture of the display the desktop shares, and where that display
// lies: its position in the desktop's layout and the picture's size, the
// frame a recording of it captures.
struct DisplayPicture {
    QImage picture;
    QRect frame;
};

} // namespace orlentis
