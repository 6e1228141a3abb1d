// What a recording session drives to fill its screen, system-sound and
// microphone tracks: the X11 grab (X11ScreenRecorder) or, on Wayland, the
// desktop portal's PipeWire stream (PortalScreenRecorder). Each hands its
// samples straight to the track writers, stamped on the host clock.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <exception>
#include <functional>

namespace orlentis {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Connects the sound streams (SoundServerError) and starts capturing.
    virtual void start() = 0;
    // Stops capturing; nothing is delivered afterwards. Harmless when repeated.
    virtual void stop() = 0;

    // Called once, from a capture thread, when capture stops by itself.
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
};

// One picture of the display the desktop shares, and where that display
// lies: its position in the desktop's layout and the picture's size, the
// frame a recording of it captures.
struct DisplayPicture {
    QImage picture;
    QRect frame;
};

} // namespace orlentis
