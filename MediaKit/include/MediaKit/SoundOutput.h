// Where the editor's player sends its sound: a stream that pulls 48 kHz
// stereo float samples from its own thread and tells how much of them has
// been heard, which is the clock the pictures follow, by the server's own
// timing: PipeWire's stream where PipeWire runs, a PulseAudio stream
// elsewhere; the player runs on the monotonic clock when there is none.
#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace orlentis {

class SoundOutput {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Fills `frames` interleaved sample frames; returns how many it wrote
    // (the rest is played as silence). Called on the output's own thread.
    using Pull = std::function<int(float* interleaved, int frames)>;
    // Told on the output's thread, once, when the sound stops by itself:
    // the pull threw (its error) or the server dropped the stream (an Error).
    using Stopped = std::function<void(std::exception_ptr why)>;

    virtual ~SoundOutput() = default;

    // Starts pulling and playing. False when no stream could be opened.
    // After `stopped` the clock runs on the monotonic clock.
    virtual bool start(Pull pull, Stopped stopped) = 0;
    // Stops at once, dropping what was buffered; no pull runs after it returns.
    virtual void stop() = 0;
    // Seconds of sound heard since start(), the output latency taken off:
    // the position of the sample leaving the speaker now, by the server's
    // own timing. Any thread.
    virtual double playedSeconds() const = 0;

    // A stream to the default output of the sound server: through PipeWire
    // itself where the PulseAudio server is PipeWire's, else a PulseAudio
    // stream; nothing without a server.
    static std::unique_ptr<SoundOutput> system();
};

} // namespace orlentis
