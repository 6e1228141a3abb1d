// Connects the X server and the sound server to the track writers: a grab
// thread takes the display region or the window through MIT-SHM at the frame
// rate, but only when XDamage reports a change inside it since the last grab
// (an unchanged frame is an idle frame: neither written nor counted). A
// picture is dated when the newest change in it reached the screen, as the
// server's damage report says, within one of a few slots a frame
// (slotsPerFrame()) and on average exactly, and a frame or more after the
// picture before it; a change the server reported without a time (a window
// resized or mapped, a picture taken again) is dated by its tick's frame of
// the recording's beat, or by the last frame begun when its grab was asked for
// where that came whole frames late: within a frame of when the screen showed
// it, however late its tick ran. Grabs are asked for without waiting for the
// answer to the one before, so a server that answers late (busy with another
// program, or waiting for a processor) holds up no tick; a tick the thread
// itself reaches late is taken at once and the schedule keeps its beat,
// counting the ticks that passed whole meanwhile (or whose frame a late grab
// took) as missed. A picture the screen writer drops is taken again at the
// next tick: its grab cleared the change record, and the screen may rest from
// then on. A recorded window is followed when it is resized or minimised and
// restored (each gives it a new off-screen picture), until it is destroyed: a
// new window given its id is never grabbed in its place. A recorded display is
// watched (X11DisplayWatch, told by the X server): the grab, taking pictures
// only of changes, would never fail on a display that is gone, so the watch
// stops the capture when the display goes away or changes so that the
// recording cannot go on truthfully. The pointer is never in the picture: the
// X server's pointer is read beside it, and a recorded window's place with it
// (X11PointerSource).
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/ScreenCapture.h"
#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/x11/X11DisplayWatch.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orlentis {

class X11Connection;

class X11ScreenRecorder : public ScreenCapture {
    struct Grabber;

public:
    // Connects to the X server and prepares the grab (shared memory, damage
    // tracking, the window's off-screen copy). Throws X11Error.
    explicit X11ScreenRecorder(const CaptureSetup& setup);
    ~X11ScreenRecorder() override;
    X11ScreenRecorder(const X11ScreenRecorder&) = delete;
    X11ScreenRecorder& operator=(const X11ScreenRecorder&) = delete;

    const CaptureSetup& setup() const override { return m_setup; }
    std::shared_ptr<PointerSource> pointerSource() const override;
    void setWriter(TrackWriter* screen) override { m_screen = screen; }
    void start() override;
    // Stops grabbing; nothing is delivered afterwards. Capture stops by
    // itself when the window or the display goes away or the X server fails.
    void stop() override;

    int64_t framesDelivered() const override { return m_delivered; }
    // Grab ticks that passed whole while the grab thread ran late, and grabs
    // with no free buffer (every one still waiting for the encoder).
    int64_t ticksMissed() const override { return m_missed; }
    std::optional<Activity> activity() const override;

    // Pictures of a setup's region or window, each grabbed at once when
    // asked, all through one connection and one grab buffer (a preview
    // taken again and again keeps them).
    class Stills {
    public:
        // Prepares the grab on `connection`, or on a new one. Throws X11Error.
        explicit Stills(const CaptureSetup& setup, std::shared_ptr<X11Connection> connection = nullptr);
        ~Stills();
        Stills(const Stills&) = delete;
        Stills& operator=(const Stills&) = delete;

        const CaptureSetup& setup() const { return m_setup; }
        // The region or window now. The picture lends the grab buffer: it
        // is let go before the next grab, which fails while it is held.
        // Throws X11Error.
        std::shared_ptr<const CapturedPicture> grab();

    private:
        CaptureSetup m_setup;
        std::unique_ptr<Grabber> m_grabber;
    };

    // Whether a grab delivers a frame: the first always, then only frames
    // with damage inside the captured region.
    enum class FrameStatus { complete,
        idle };
    static bool isCompleteFrame(FrameStatus status) { return status == FrameStatus::complete; }

    // How many slots a frame at `fps` has for dating pictures: a change is
    // dated within a slot of when it reached the screen, where the beat
    // alone would date it up to a frame late. Slots are whole ticks of the track's
    // and the editor's clocks (1/90000 and 1/600 s), and at most 200 a
    // second: ffmpeg takes a track at the rate it finds in its pictures'
    // times, and above 210 a second at their average rate instead, where
    // pictures a frame apart collide.
    static int slotsPerFrame(int fps);

private:
    void run();
    // Counts a tick taken `gap` seconds after the one before, at `at` on the
    // host clock, `lateness` seconds after it was due.
    void noteTick(double gap, double at, double lateness);
    void reportStop(std::exception_ptr error);

    CaptureSetup m_setup;
    TrackWriter* m_screen = nullptr;
    std::unique_ptr<Grabber> m_grabber;
    std::thread m_thread;
    std::unique_ptr<X11DisplayWatch::Following> m_displayWatch;
    std::atomic<bool> m_stopping {false};
    // Wakes the grab thread between ticks at the stop: at a low rate the
    // next tick may be a second away.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_reported {false};
    std::atomic<int64_t> m_delivered {0};
    std::atomic<int64_t> m_missed {0};
    // What activity() tells.
    std::atomic<int64_t> m_ticks {0};
    std::atomic<int64_t> m_changedTicks {0};
    std::atomic<int64_t> m_grabsAsked {0};
    std::atomic<int64_t> m_refused {0};
    std::atomic<double> m_longestTickGap {0};
    std::atomic<double> m_longestTickGapEnd {0};
    std::atomic<double> m_latestTick {0};
    std::atomic<double> m_longestAnswer {0};
};

} // namespace orlentis
