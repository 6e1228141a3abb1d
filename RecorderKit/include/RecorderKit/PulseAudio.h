// Sound through the PulseAudio client (PipeWire answers it too): listing the
// sources a microphone can be recorded from, and one recording stream per
// track that stamps each chunk on the host clock.
#pragma once

#include "OrlentisCore/Error.h"
#include "RecorderKit/MediaSample.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orlentis {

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
// stream that delivers every sample is handed on as one continuous run of
// samples: its place on the host clock is settled once, from the server's
// reports after a warm-up (a sink's monitor reports a negative latency: what
// it hands over is played only later), and drift between the device's clock
// and the host clock is absorbed by a tiny change of rate once it exceeds
// `driftBound`, never by a step. Only a hole (one the server reports, or
// frames that never came, seen from when the blocks arrive) becomes silence,
// and the listener hears of it.
//
// The stream stays on the device it was connected to: the server never moves
// it to another (the default source, when the device goes away, would record
// the microphone into the system sound or the system sound into the
// microphone). When the device goes away the capture hears nothing from then
// on, and a capture of the system sound follows the monitor of whatever
// output the system plays through next.
class Capture {
public:
    using SampleHandler = std::function<void(MediaSample)>;
    using FailureHandler = std::function<void(const SoundServerError&)>;
    // The device recorded went away, or (for the system sound) another one
    // is recorded from now on.
    struct DeviceChange {
        double at = 0; // host clock
        bool lost = false;
        // The description of the device recorded from here on; empty: none.
        QString device;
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

    // The server's reports count from this long after the first block on
    // (a starting stream's first ones can be off by half a second); the
    // place is settled once this many reports in a row agree within
    // `agreement`, or `settleSeconds` after the first block at the latest.
    static constexpr double warmUpSeconds = 1.5;
    static constexpr size_t reportsToAgree = 20;
    static constexpr double agreement = 0.002;
    static constexpr double settleSeconds = 3.0;
    // When the blocks arrive is looked at over windows this long, against
    // the earliest of the first `referenceWindows`. Once drift exceeds the
    // bound, the rate changes by `driftRate` (half a millisecond a second, far
    // below a change of pitch anyone hears) until it is within
    // `driftSettled`. Arrivals that stay later by more than `lossStep` from
    // one window on, agreeing within `lossAgreement` for `lossWindows`
    // windows, are frames that never came.
    static constexpr double windowSeconds = 0.25;
    static constexpr int referenceWindows = 8;
    static constexpr double driftBound = 0.02;
    static constexpr double driftSettled = 0.001;
    static constexpr double driftRate = 0.0005;
    static constexpr double lossStep = 0.002;
    static constexpr double lossAgreement = 0.001;
    static constexpr size_t lossWindows = 3;
    // How often a capture of the system sound whose output went away looks
    // for another one.
    static constexpr double retrySeconds = 0.5;

private:
    struct Server;
    void run();
    // Connects to the monitor of the output the system plays through now;
    // its description, or nothing while there is none.
    std::optional<QString> follow();
    // `frames` of silence, to be filled.
    std::shared_ptr<CapturedSound> block(int frames) const;
    QString m_device;
    int m_channels;
    SampleHandler m_onSample;
    FailureHandler m_onFailure;
    ChangeHandler m_onChange;
    HoleHandler m_onHole;
    std::unique_ptr<Server> m_server;
    double m_connectedAt = 0;
    std::atomic<bool> m_stopping {false};
    // A wake-up of the loop that its next round must not lose (stop() sets it).
    std::atomic<bool> m_wake {false};
    std::atomic<double> m_heardUntil {0};
    std::atomic<bool> m_draining {false};
    std::thread m_thread;
};

} // namespace pulse
} // namespace orlentis
