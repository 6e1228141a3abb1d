// Where the sound one capture records goes on the host clock: the one place
// that decides the time of every frame a sound track is handed, and every
// silence in it. The stream of either path (PulseAudio's, or PipeWire's
// own, see PipeWireSound.h) reads blocks and says what it knows of them:
// where the server places their first frame, frames it lost before them,
// time in which its graph played nothing after them. From those the sound
// runs on as one gapless count of frames, placed and kept in step with the
// host clock by its SoundClock through the resampler; sound lost, a graph
// standing still, the time before the first frame and between two devices,
// and the time while no device is recorded become silence here, each
// block handed on at the time it has. So the track writer and the movie
// writer write each block at the time it is given, and nothing is closed up
// or moved behind them. It reads no clock: every call that needs the time
// is given it, and tests feed it blocks.
#pragma once

#include "MediaKit/RateCompensator.h"
#include "RecorderKit/MediaSample.h"
#include "RecorderKit/SoundClock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orlentis {

// A block a recording stream read, with what its server said of it.
struct SoundBlock {
    std::vector<float> samples; // interleaved
    int frames = 0;
    double arrival = 0; // host clock, when the reader took it
    // Where its first frame was heard, on the host clock, where the server
    // said.
    std::optional<double> heard;
    // Frames lost right before it: what the server says it dropped, graph
    // cycles the stream was late for, buffers it had no room for. A block
    // of nothing but that has no frames.
    int64_t lostBefore = 0;
    // Frames of time right after it in which the graph played nothing:
    // silence, with nothing lost.
    int64_t idleAfter = 0;
};

class SoundTimeline {
public:
    static constexpr int sampleRate = SoundClock::sampleRate;
    // The numbers of the time it decides, besides those of the clock
    // (SoundClock):
    // Silence goes on in blocks of at most this many frames (a second).
    static constexpr int silenceBlockFrames = sampleRate;
    // A track whose sound is placed more than this after the connection
    // starts at the connection, with a moment of silence there
    // (`markFrames`); one placed closer starts with its sound.
    static constexpr double markAfterSeconds = 0.05;
    static constexpr int markFrames = sampleRate / 100;
    // While no device is recorded, silence goes on this far behind the
    // clock, so that a device recorded next, placed from the moment it
    // connects, comes after it.
    static constexpr double silenceLagSeconds = 1.0;

    using SampleHandler = std::function<void(MediaSample)>;
    // Sound the stream lost: silence of `seconds` in its place at `at`.
    using LossHandler = std::function<void(double at, double seconds)>;

    // Of a stream of `channels` connected at `connectedAt` (host clock);
    // `reportsFollow` as for SoundClock.
    SoundTimeline(int channels, double connectedAt, bool reportsFollow, SampleHandler onSample, LossHandler onLoss);

    // A block read.
    void read(const SoundBlock& block);
    // The device recorded is left (it went away, or the system plays
    // through another output): its place is settled at what was seen.
    void leave();
    // Another device is recorded from now on: its sound runs on from where
    // the sound so far ends, never before.
    void follow();
    // No device is recorded: silence runs on up to `now` less
    // `silenceLagSeconds`.
    void silenceUntil(double now);
    // Hands on the blocks heard by `now` (all with `all`): a source that
    // delivers seconds at once gives blocks placed after the moment they
    // arrived, each handed on once its end has come, so that a stop cuts
    // the track where it stopped, not seconds after.
    void release(double now, bool all);
    // Milliseconds from `now` until a block waiting is heard; -1: none waits.
    int dueMs(double now) const;
    // The stream failed: what was read goes on, settled at what was seen.
    void fail();
    // The capture stops: settled at what was seen, with silence from the
    // connection when nothing was heard, and all of it handed on.
    void finish();

    bool started() const { return m_clock.started(); }
    // Where the sound handed on (or to be handed on once settled) ends.
    std::optional<double> handedOnUntil() const { return m_handedOnUntil; }

private:
    std::shared_ptr<CapturedSound> block(int64_t frames) const;
    double placeOf(int64_t out) const { return m_clock.start() + m_resamplerDelay + double(out) / sampleRate; }
    void settleNow();
    void settled();
    void markStart();
    void take(const SoundBlock& block);
    void handOnSound(std::shared_ptr<CapturedSound> sound);
    void handOnSilence(int64_t frames);
    void lose(double at, int64_t frames);
    void handOn(MediaSample sample);
    // Silence from where the sound handed on ends up to `at`.
    void fillTo(double at);

    int m_channels;
    double m_connectedAt;
    bool m_reportsFollow;
    SampleHandler m_onSample;
    LossHandler m_onLoss;
    // Of the device recorded now: where its frames lie (SoundClock), the
    // frames handed on (drift corrections make them differ from those
    // read), and the resampler that makes the corrections. Until the place
    // is settled, its blocks wait, each with the frames handed on before it.
    SoundClock m_clock;
    media::RateCompensator m_compensator;
    // The frames handed on start this long after the frames read: those
    // the resampler still holds.
    double m_resamplerDelay;
    int64_t m_framesOut = 0;
    std::vector<std::pair<std::shared_ptr<CapturedSound>, int64_t>> m_unsettled;
    bool m_placed = false;
    bool m_marked = false;
    std::optional<double> m_handedOnUntil;
    // Where the last block handed on ends.
    std::optional<double> m_end;
    std::deque<MediaSample> m_held; // not heard yet
};

} // namespace orlentis
