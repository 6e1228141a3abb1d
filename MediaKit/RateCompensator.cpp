/*
 * Runs interleaved float sound through a resampler with equal input and output rates, which can
 * stretch or shorten it while carrying its unfinished tail from one block to the next.
 */
#include "MediaKit/RateCompensator.h"

#include "AvSupport.h"

namespace orlentis::media {

using namespace av;

struct RateCompensator::Resampler {
    SwrPtr swr;
};

RateCompensator::RateCompensator(int sampleRate, int channels)
    : m_resampler(std::make_unique<Resampler>())
    , m_sampleRate(sampleRate)
    , m_channels(channels)
{
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    const int status
        = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    // Takes ownership before the status is checked, so the context is freed if check() throws.
    SwrPtr swr(raw);
    check(status);
    // The same rate in and out: without this it would only copy, and could
    // not compensate.
    check(av_opt_set_int(swr.get(), "flags", SWR_FLAG_RESAMPLE, 0));
    check(swr_init(swr.get()));
    m_resampler->swr = std::move(swr);
}

RateCompensator::~RateCompensator() = default;

// Positive `frames` are added over the next `distance` output frames, negative ones removed: 48
// over 48000 lengthens the sound by 0.1%.
void RateCompensator::compensate(int frames, int distance)
{
    check(swr_set_compensation(m_resampler->swr.get(), frames, distance));
}

std::vector<float> RateCompensator::process(const std::vector<float>& in)
{
    SwrContext* swr = m_resampler->swr.get();
    const int frames = int(in.size() / size_t(m_channels));
    // Room for the most that can come out, counting samples held from earlier calls; cut to the
    // real count below.
    std::vector<float> out(size_t(swr_get_out_samples(swr, frames) + 16) * size_t(m_channels));
    auto* outData = reinterpret_cast<uint8_t*>(out.data());
    const auto* inData = reinterpret_cast<const uint8_t*>(in.data());
    const int produced = check(swr_convert(swr, &outData, int(out.size() / size_t(m_channels)), &inData, frames));
    out.resize(size_t(produced) * size_t(m_channels));
    return out;
}

double RateCompensator::delayFrames() const
{
    // With the sample rate as its time base, the delay comes back in frames.
    return double(swr_get_delay(m_resampler->swr.get(), m_sampleRate));
}

} // namespace orlentis::media
