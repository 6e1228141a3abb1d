// Sound through the PulseAudio client (PipeWire answers it too): listing the
// sources a microphone can be recorded from, and one recording stream per
// track that stamps each chunk on the host clock.
#pragma once

#include "OrlentisCore/Error.h"
#include "RecorderKit/MediaSample.h"

#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orlentis {

class SoundTimeline;

// A failure of the sound server: what could not be done, with the server's
// own words as details.
class SoundServerError : public Error {
public:
    explicit SoundServerError(QString message, QString details = {})
        : Error(std::move(message), std::move(details))
    {
    }
};

namespace pulse {

struct SourceDescription {
    QString name;
    QString description;
    int channels = 2;
};

// Throws RecorderError::noSoundServer when no sound server answers, and
// SoundServerError when one answers but will not let this application in.
void checkServer();

// The sources that are not a sink's monitor; empty when no server answers.
std::vector<SourceDescription> inputSources();
std::optional<QString> defaultSourceName();

// The monitor of the default sink: what the system plays.
inline const QString systemSoundDevice = QStringLiteral("@DEFAULT_MONITOR@");

// Records 48 kHz interleaved float sound from one device on its own thread,
// each block stamped with the host-clock time at which it was heard. A
// stream is handed on as one continuous run of samples placed on the host
// clock from the server's reports (SoundClock); drift between the device's
// clock and the host clock is taken out by the resampler, never by a step.
// Of the sound heard, only sound the stream lost becomes silence, and the
// listener hears of it: a hole the server reports, or one the blocks'
// arrivals show (PulseAudio drops what a stopped process did not read beyond
// its buffer, unsaid). The time before the first block and while no device
// is recorded is silence too: every block goes on at its time, with silence
// for every moment between (SoundTimeline decides both).
//
// The stream stays on the device it was connected to: the server never moves
// it to another (the default source, when the device goes away, would record
// the microphone into the system sound or the system sound into the
// microphone). When the device goes away the capture hears nothing from then
// on (silence, a second behind the clock), and a capture of the system sound
// follows the monitor of whatever output the system plays through next; it
// follows it as well when the system plays through another output while its
// own stays. A microphone is recorded again once it comes back; where it was
// the input the system used when the recording began, the input the system
// uses meanwhile is recorded (a microphone, never an output's monitor) until
// it does.
class Capture {
public:
    using SampleHandler = std::function<void(MediaSample)>;
    // The stream failed (a SoundServerError): nothing more is recorded.
    using FailureHandler = std::function<void(std::exception_ptr)>;
    // The device recorded went away, or one is recorded from now on.
    struct DeviceChange {
        double at = 0; // host clock
        bool lost = false;
        // The description of the device recorded from here on; empty: none.
        QString device;
        // Whether that is the microphone that went away, come back.
        bool again = false;
    };
    using ChangeHandler = std::function<void(const DeviceChange&)>;
    // Sound the stream lost: silence in its place.
    struct Hole {
        double at = 0; // host clock
        double seconds = 0;
    };
    using HoleHandler = std::function<void(const Hole&)>;

    // `channels` 2 for system sound; a microphone keeps up to 2 of its own.
    Capture(QString device, int channels, SampleHandler onSample, FailureHandler onFailure, ChangeHandler onChange = {},
        HoleHandler onHole = {});
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Connects the stream and starts reading. Throws what checkServer()
    // throws, and SoundServerError when the device cannot be recorded.
    void start();
    // Stops reading and disconnects; idempotent. With `heardUntil` (host
    // clock), first waits up to `drainSeconds` for the sound heard until
    // then: a source that delivers in bursts hands over the last moments
    // before a stop only with its next burst.
    void stop(std::optional<double> heardUntil = std::nullopt);
    static constexpr double drainSeconds = 2.5;

    static constexpr int sampleRate = 48000;
    // The blocks asked of the server: 5 ms of PulseAudio, about 21 ms
    // (its usual quantum) of PipeWire's PulseAudio server.
    static constexpr int pulseAudioFragment = sampleRate / 200;
    static constexpr int pipeWireFragment = 1024;

    // How often a capture whose device went away looks for it, or for
    // another one to follow.
    static constexpr double retrySeconds = 0.5;
    // How often a capture of the system sound asks which output the system
    // plays through: when it is another one, its sound is recorded from then
    // on (a headset plugged in, the sound that played moved there).
    static constexpr double followSeconds = 0.1;

private:
    struct Server;
    // Reads the device's blocks into the sound's timeline (SoundTimeline)
    // until stopped, in steps:
    void run();
    // Whether the capture is stopped, and the sound heard until the stop
    // came (or it waited as long as it may).
    bool stopped(const SoundTimeline& timeline) const;
    // How long the loop may wait for the server.
    int waitMs(const SoundTimeline& timeline) const;
    // Whether another device is to be recorded than the one recorded: the
    // system plays through another output (asked every `followSeconds`),
    // or, while another microphone stands in for the one recorded, that one
    // is back or the system uses another input (every `retrySeconds`).
    bool deviceMoved();
    // The device recorded went away (`lost`), or another one is to be
    // recorded: the device to follow (follow()), if any, is recorded from
    // here on.
    void leave(SoundTimeline& timeline, bool lost);
    // While no device is recorded: looks for one to follow every
    // `retrySeconds`, and waits; false when the server failed.
    bool awaitDevice(SoundTimeline& timeline);
    // Connects to the device to record now: for the system sound the
    // monitor of the output the system plays through; for a microphone the
    // device itself, or (`m_followsDefault`) the input the system uses.
    // What changed, or nothing while there is none.
    std::optional<DeviceChange> follow();
    QString m_device;
    int m_channels;
    SampleHandler m_onSample;
    FailureHandler m_onFailure;
    ChangeHandler m_onChange;
    HoleHandler m_onHole;
    std::unique_ptr<Server> m_server;
    // Whether the server's latency reports follow the sound (SoundClock).
    bool m_reportsFollow = true;
    // Whether the microphone was the input the system used when the
    // recording began: then the one it uses once it went away is followed.
    bool m_followsDefault = false;
    double m_connectedAt = 0;
    // Of the capture's thread: when it looks for a device to follow next,
    // and asks which output the system plays through.
    double m_nextLook = 0;
    double m_nextFollow = 0;
    std::atomic<bool> m_stopping {false};
    // A wake-up of the loop that its next round must not lose (stop() sets it).
    std::atomic<bool> m_wake {false};
    std::atomic<double> m_heardUntil {0};
    std::atomic<bool> m_draining {false};
    std::thread m_thread;
};

} // namespace pulse
} // namespace orlentis
