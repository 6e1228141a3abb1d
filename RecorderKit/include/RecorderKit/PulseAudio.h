// Sound through the PulseAudio client (PipeWire answers it too): listing the
// sources a microphone can be recorded from, and one recording stream per
// track that stamps each chunk on the host clock.
#pragma once

#include "OrlentisCore/Error.h"
#include "RecorderKit/MediaSample.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace orlentis {

// A failure of the sound server, in its own words.
class SoundServerError : public Error {
public:
    explicit SoundServerError(QString message) : Error(std::move(message)) {}
};

namespace pulse {

struct SourceDescription {
    QString name;
    QString description;
    int channels = 2;
};

// The sources that are not a sink's monitor; empty when no server answers.
std::vector<SourceDescription> inputSources();
std::optional<QString> defaultSourceName();

// The monitor of the default sink: what the system plays.
inline const QString systemSoundDevice = QStringLiteral("@DEFAULT_MONITOR@");

// Records 48 kHz interleaved float sound from one source on its own thread,
// stamped on the host clock from the moment the stream was connected.
class Capture {
public:
    using SampleHandler = std::function<void(MediaSample)>;
    using FailureHandler = std::function<void(const SoundServerError&)>;

    // `channels` 2 for system sound; a microphone keeps up to 2 of its own.
    Capture(QString device, int channels, SampleHandler onSample, FailureHandler onFailure);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Connects the stream (throws SoundServerError) and starts reading.
    void start();
    // Stops reading and disconnects; idempotent.
    void stop();

    static constexpr int sampleRate = 48000;

private:
    void run();
    QString m_device;
    int m_channels;
    SampleHandler m_onSample;
    FailureHandler m_onFailure;
    void* m_stream = nullptr; // pa_simple
    double m_connectedAt = 0;
    double m_firstSoundAt = 0; // host seconds of the first sound heard, on the capture thread
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

} // namespace pulse
} // namespace orlentis
