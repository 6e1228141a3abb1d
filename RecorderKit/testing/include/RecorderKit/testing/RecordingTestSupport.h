// Helpers for the recording tests: fixed permission answers, a window whose
// picture keeps changing, and XTest pointer and key input on the test X server.
#pragma once

#include "OrlentisPlatform/PermissionCenter.h"
#include "RecordingBundle/RecordingManifest.h"
#include "testsupport/SoundServer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct xcb_connection_t;
class QImage;
class QProcess;
class QTimer;

namespace orlentis {
class RecordingSession;
}

namespace orlentis::testing {

class FixedPermissions : public PermissionProbe {
public:
    explicit FixedPermissions(QSet<Permission> denied = {})
        : m_denied(std::move(denied))
    {
    }
    PermissionStatus status(Permission permission) const override
    {
        std::lock_guard lock(m_mutex);
        m_asked.insert(permission);
        return m_denied.contains(permission) ? PermissionStatus::denied : PermissionStatus::granted;
    }
    QSet<Permission> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    QSet<Permission> m_denied;
    mutable std::mutex m_mutex;
    mutable QSet<Permission> m_asked;
};

// Installs `probe` for the life of the guard.
struct PermissionGuard {
    explicit PermissionGuard(std::shared_ptr<const PermissionProbe> probe) { PermissionCenter::setProbe(std::move(probe)); }
    ~PermissionGuard() { PermissionCenter::setProbe(nullptr); }
};

// A window on the test server that repaints itself in another colour every
// `intervalMs`, so that a display recording has changes to capture.
class ChangingWindow : public QObject {
public:
    ChangingWindow(const QRect& geometry, int intervalMs = 33);
    ~ChangingWindow() override;
    // Keeps the current picture from now on.
    void stop();

private:
    QTimer* m_timer = nullptr;
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_colour = 0;
};

// The CPU seconds `thread` has taken so far (0 once it has ended).
double threadCpuSeconds(std::thread& thread);

// A window over `area` of the test server showing a page of text three
// times its height (media::textPage()) that scrolls smoothly, `step` pixels
// `rate` times a second, for `seconds`; then it rests. A painter that falls
// behind skips steps, so the page rests on time.
class ScrollingPage {
public:
    ScrollingPage(const QRect& area, double seconds, int rate = 30, int step = 3);
    ~ScrollingPage();
    // Once the page rests, when it last changed (on the recorder's host
    // clock, PauseClock::hostNow()).
    std::optional<double> restingSince() const;
    // The CPU seconds painting took, for benchmarks that count the rest.
    double paintingSeconds();
    // Each step painted so far (the first, before the scrolling, too), on
    // the host clock: when its picture went to the X server and when the
    // server had drawn it (its answer to the request after it came).
    struct Step {
        int position = 0; // of the page's steps, from 0
        double told = 0;
        double drawn = 0;
    };
    std::vector<Step> steps() const;

private:
    void paint(QRect area, double seconds, int rate, int step);
    std::thread m_thread;
    std::atomic<bool> m_ready {false};
    std::atomic<bool> m_stop {false};
    std::atomic<double> m_restingSince {-1};
    mutable std::mutex m_stepsMutex;
    std::vector<Step> m_steps;
};

// Where a window's own area lies on the root window, its parents' offsets
// included; empty once it is gone.
QRect windowPlace(xcb_connection_t* connection, uint32_t window);

// A managed top-level window with a title, as an application would show it;
// `pid` goes into _NET_WM_PID when given.
class TitledWindow {
public:
    TitledWindow(const QString& title, const QRect& geometry, std::optional<int64_t> pid = std::nullopt);
    ~TitledWindow();
    uint32_t id() const { return m_window; }
    // Waits until the window manager lists it.
    bool waitUntilListed() const;
    // Repaints the whole window in `rgb`.
    void paint(uint32_t rgb);
    // Draws a rectangle of the window (its own pixels) in `rgb`, until
    // something repaints it.
    void mark(const QRect& area, uint32_t rgb);
    // Asks for a new size; waits until the window has it.
    bool resize(QSize size);
    // Asks to be moved to `root` as a user's tool would (the window manager
    // places its frame there); waits until the window has moved.
    bool moveTo(QPoint root);
    // Where the window's own area lies on the root window now.
    QRect frame() const;
    // Asks the window manager to minimise the window; waits until it is unmapped.
    bool minimise();
    // Maps it again; waits until it is viewable.
    bool restore();

private:
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
};

// Moves the pointer to root coordinates and presses buttons through XTest.
// Tests that press buttons take turns: one FakePointer at a time on the
// display, across test processes.
class FakePointer {
public:
    FakePointer();
    ~FakePointer();
    void moveTo(QPoint root);
    void click(int xButton);
    // Presses the button at `from`, moves to `to` in a few steps and lets go,
    // with this process's events handled between the steps.
    void drag(QPoint from, QPoint to, int xButton = 1);
    // The pointer's button mapping (logical button of physical button i + 1
    // at index i), and setting it.
    std::vector<uint8_t> buttonMapping() const;
    bool setButtonMapping(const std::vector<uint8_t>& map);

private:
    xcb_connection_t* m_connection = nullptr;
    int m_lock = -1;
};

// Types through XTest as a user's keyboard: the keys of one combination
// (X keysyms, such as Shift, Super and "2") pressed in order and let go in
// reverse.
class FakeKeyboard {
public:
    FakeKeyboard();
    ~FakeKeyboard();
    void press(std::initializer_list<uint32_t> keysyms);

private:
    xcb_connection_t* m_connection = nullptr;
};

bool haveDisplayAndSound();

// No sound server, as on a system that runs none (or PipeWire without its
// PulseAudio server), for as long as this lives: PULSE_SERVER names a socket
// where nothing listens, `stale` one left behind by a server that ended,
// else a path with nothing there.
class NoSoundServer {
public:
    explicit NoSoundServer(bool stale = false);
    ~NoSoundServer();
    NoSoundServer(const NoSoundServer&) = delete;
    NoSoundServer& operator=(const NoSoundServer&) = delete;

private:
    std::optional<QByteArray> m_saved;
    QTemporaryDir m_folder;
};

// Plays a sine of `hertz` at `level` into `sink` (empty: the default one) of
// the test sound server, on a thread of its own, until it goes; into the
// default output of PipeWire through PipeWire itself, where the server is
// PipeWire's.
class Tone {
public:
    explicit Tone(double hertz, double level = 0.5, const QString& sink = QString());
    ~Tone();
    Tone(const Tone&) = delete;
    Tone& operator=(const Tone&) = delete;

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    class NativePlayer;
    std::unique_ptr<NativePlayer> m_native;
};

// Runs pactl on the test server; its output, or nothing when it failed.
std::optional<QString> pactl(const QStringList& arguments);

// A module of the test server, unloaded at the latest when this goes.
class SoundServerModule {
public:
    explicit SoundServerModule(const QStringList& arguments);
    ~SoundServerModule() { unload(); }
    SoundServerModule(const SoundServerModule&) = delete;
    SoundServerModule& operator=(const SoundServerModule&) = delete;
    bool loaded() const { return !m_index.isEmpty(); }
    void unload();

private:
    QString m_index;
};

// The PipeWire daemon's socket beside the PulseAudio server PULSE_SERVER
// names, when that server is PipeWire's.
std::optional<QByteArray> pipeWireSocket();

// Holds the PipeWire daemon behind PULSE_SERVER still (SIGSTOP) for `still`
// seconds every `every` seconds while this lives, as the host of a busy
// virtual machine holds a core back now and then: the graph's driver then
// runs the cycles it owes. running() is false where no PipeWire daemon
// answers here.
class PipeWireStalls {
public:
    PipeWireStalls(double still, double every);
    ~PipeWireStalls();
    PipeWireStalls(const PipeWireStalls&) = delete;
    PipeWireStalls& operator=(const PipeWireStalls&) = delete;
    bool running() const { return m_daemon > 0; }
    int stalls() const { return m_stalls; }

private:
    int m_daemon = 0;
    std::atomic<int> m_stalls {0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// The pitch of beep `beep` (from 0) of a BeepTrain, in Hz.
double beepPitch(int beep);

// The beeps in a run of samples: where each starts (its first sample of at
// least half full scale after a twentieth of a second without one) and its
// pitch, from the sign changes of its first 15 ms (0 until they came).
class BeepFinder {
public:
    void add(float sample);

    std::vector<std::pair<int64_t, double>> beeps; // (first sample, Hz)

private:
    int64_t m_position = 0;
    int64_t m_loudAt = INT64_MIN / 2;
    std::vector<int64_t> m_halfPeriods; // between sign changes, in samples
    int64_t m_crossedAt = 0;
    int m_sign = 0;
};

// Plays a beep of `beepSeconds` every `period` seconds, each of its own pitch
// (beepPitch(), eight in turn), into the default sink of the test sound
// server, through one stream that never runs dry, until it goes; and keeps
// when the sink rendered each beep, the truth to hold a recording against. On
// PulseAudio a second thread reads the sink's monitor for it (a server may
// itself skip some of a stream it plays). On PipeWire the player plays
// through PipeWire itself and takes each beep's time from the graph cycle
// that carries it: every reader of the monitor, its PulseAudio server's,
// pw-record or one of ours, is late for a cycle now and then on a busy
// machine, and what a reader makes of that is what the tests judge.
class BeepTrain {
public:
    explicit BeepTrain(double period = 0.5, double beepSeconds = 0.02);
    ~BeepTrain();
    BeepTrain(const BeepTrain&) = delete;
    BeepTrain& operator=(const BeepTrain&) = delete;

    double period() const { return m_period; }
    // When the sink rendered each beep so far (host clock): on PulseAudio the
    // monitor's samples counted from the earliest arrival of its blocks.
    std::vector<double> rendered() const;
    // The pitch of each of them, in Hz (on PulseAudio as heard; 0 while too
    // little of it came).
    std::vector<double> renderedPitches() const;

private:
    double m_period;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    BeepFinder m_found; // in the monitor's samples
    // On PipeWire, the player, which knows when each beep is rendered.
    class NativePlayer;
    std::unique_ptr<NativePlayer> m_native;
    double m_firstSample = 0; // host time of the monitor's first sample
    std::thread m_thread;
    std::thread m_reader;
};

// `recorded` (host times of beeps found in a recording) paired with the
// nearest of `rendered` (BeepTrain::rendered()) within a fifth of a second,
// in order; a beep without one is left out.
std::vector<std::pair<double, double>> matchBeeps(const std::vector<double>& recorded, const std::vector<double>& rendered);

// Pauses `session` between two beeps of `beeps`, well away from both, for no
// whole number of periods, and resumes it; the host time of the resume.
double pauseBetweenBeeps(RecordingSession& session, const BeepTrain& beeps);

// A recording made by the real recorder against each test sound server
// (orlentis::testing::SoundServerTest): the display of the test X server with
// its system sound, every permission granted; skips without the X server.
struct SoundRecording {
    QString bundle;
    RecordingManifest manifest;
    double pausedAt = 0; // host clock
    double paused = 0; // seconds
    // Where each beep of at least half full scale starts in the system
    // track, on the host clock (what lies after the pause moved by it).
    std::vector<double> systemBeeps() const;
};
class SoundRecordingTest : public SoundServerTest {
protected:
    void SetUp() override;
    // Records at `fps` pictures a second while `during` runs on the session;
    // none when the recording failed.
    std::optional<SoundRecording> record(int fps, const std::function<void(RecordingSession&)>& during);

    PermissionGuard permissions {std::make_shared<FixedPermissions>()};
    QTemporaryDir folder;
};

// Every beep in the system track of `recording` lies as far from the one
// before it as the sink rendered them (BeepTrain::rendered(), each paired
// by its pitch), less the pause between them, within 1.5 ms: nothing was cut
// out of the stream and no silence put in (a hole the server told of is
// silence of its size at its place). (The first beep of each may be cut by
// its start, and does not count.)
void expectBeepsAsRendered(const SoundRecording& recording, const BeepTrain& beeps);

// The beeps in the sound track of the file at `path`: where each starts, in
// seconds from its first sample, and its pitch in Hz (0: cut short).
std::vector<std::pair<double, double>> beepsIn(const QString& path);

// Where each beep of at least half full scale starts in the sound track of
// the file at `path`: seconds from its first sample, counted in samples as
// the editor and the exporter read it.
std::vector<double> beepOnsets(const QString& path);

// Runs xrandr on DISPLAY with `arguments` ("--setmonitor", "LAPTOP",
// "1366/300x768/200+0+0", "none"), as a user changing the monitors does;
// false when it failed (its output is then on standard error).
bool xrandr(const QStringList& arguments);
// The display id the capture engine lists for the RandR monitor `name`.
std::optional<uint32_t> monitorID(const QString& name);

// A recording process of the crash tests started in `process`: `helper`
// recording into `folder`, with `arguments` after it. Once it has printed its
// bundle and its screen and system tracks have started, the bundle and the
// manifest as it was then; none when it does not get there (its errors are
// then on its standard error).
struct StartedRecording {
    QString bundle;
    RecordingManifest manifest;
};
std::optional<StartedRecording> startRecording(
    QProcess& process, const QString& helper, const QString& folder, const QStringList& arguments = {});

// A picture of grey pixels each of which differs from its eight neighbours,
// for a screen on which a picture one pixel off shows.
QImage texture(QSize size);

// Where a line of a recorded picture lies on the screen it was recorded
// from: `line` is that line's pixels in `picture`, whose top-left corner
// should be at pixel `origin` of `screen` (a picture of the screen in the same
// pixels); the answer is the offset from there, of at most a pixel each way,
// at which the line and the screen differ least (the screen shows a texture).
QPoint lineOffset(const QImage& picture, const QRect& line, const QImage& screen, QPoint origin);

// Writes `bytes` as the whole content of the file at `path`.
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace orlentis::testing
