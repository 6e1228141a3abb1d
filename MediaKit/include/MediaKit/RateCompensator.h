// Interleaved float sound passed on at its own rate, except while a
// correction adds or takes out a few frames spread over many: the sound
// moves in time without a step or a click (libswresample's compensation).
#pragma once

#include <memory>
#include <vector>

namespace orlentis::media {

class RateCompensator {
public:
    // Throws MediaError when the resampler cannot be made.
    RateCompensator(int sampleRate, int channels);
    ~RateCompensator();
    RateCompensator(const RateCompensator&) = delete;
    RateCompensator& operator=(const RateCompensator&) = delete;

    // `frames` more (fewer when negative) over the next `distance` frames
    // handed on; replaces a correction under way.
    void compensate(int frames, int distance);
    // The frames of `in` handed on so far: a few of them stay inside until
    // the next block comes (delayFrames()).
    std::vector<float> process(const std::vector<float>& in);
    // How many frames handed in are not handed on yet.
    double delayFrames() const;

private:
    struct Resampler;
    std::unique_ptr<Resampler> m_resampler;
    int m_sampleRate;
    int m_channels;
};

} // namespace orlentis::media
