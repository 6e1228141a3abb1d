// The AAC encoder shared by the movie writer and the transcoder.
#pragma once

#include "AvSupport.h"

#include <optional>
#include <vector>

namespace orlentis::media::av {

// AAC (FFmpeg's encoder) from samples of any layout, rate and format, cut into
// the encoder's frames; timestamps count samples from a start set by the caller.
class AudioEncoder {
public:
    AudioEncoder(int sampleRate, const AVChannelLayout& layout, qint64 bitRate, bool globalHeader);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;
    AVCodecContext* context() const { return m_context.get(); }

    // The pts (in 1/sampleRate) of the first sample queued next.
    void setStart(int64_t pts);
    bool hasStart() const { return m_hasStart; }
    // Pts just past the last sample queued.
    int64_t end() const { return m_start + m_queued; }

    // Converts `count` samples from their own layout and queues them.
    void write(const uint8_t* const* data, int count, AVSampleFormat format, const AVChannelLayout& layout,
        int sampleRate, const PacketSink& sink);
    // Queues `count` samples of silence, encoding them a block of at most
    // a second at a time: silence of hours takes no more memory than a
    // second of it. Past a few frames, silence is not encoded again: the
    // packet the encoder made of a frame of nothing but silence stands for
    // each further whole frame of it, so that hours of it take moments.
    void writeSilence(int64_t count, const PacketSink& sink);
    // Encodes what is queued, including a short last frame, and drains.
    void finish(const PacketSink& sink);

private:
    // Samples an encoded frame takes.
    int frameSize() const { return m_context->frame_size > 0 ? m_context->frame_size : 1024; }
    // Resamples into the queue; nullptr empties the resampler.
    void convert(const uint8_t* const* data, int count);
    void queue(uint8_t** data, int count);
    void encodeQueued(bool all, const PacketSink& sink);
    void receive(const PacketSink& sink);
    void encodeSilence(int64_t count, const PacketSink& sink);

    CodecContextPtr m_context;
    // A second of silence, planar, made at the first silence written, and
    // a plane's start in it for each channel.
    std::vector<float> m_silence;
    std::vector<uint8_t*> m_silencePlanes;
    // The packet of a frame of nothing but silence (the encoder's packet of
    // that pts, once it came), and the whole frames of silence it stands
    // for: `frames` from the pts `from`, right after the encoder's packet of
    // the pts `after`.
    static constexpr int leadingSilentFrames = 4;
    PacketPtr m_silentPacket;
    std::optional<int64_t> m_silentPts;
    bool m_silentPacketCame = false;
    struct SilentRun {
        int64_t after = 0;
        int64_t from = 0;
        int64_t frames = 0;
    };
    std::optional<SilentRun> m_silentRun;
    SwrPtr m_swr;
    FifoPtr m_fifo;
    PacketPtr m_packet;
    FramePtr m_frame;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_inLayout {};
    int m_inRate = 0;
    int64_t m_start = 0;
    int64_t m_queued = 0; // samples queued since the start
    int64_t m_encoded = 0; // samples sent to the encoder since the start
    bool m_hasStart = false;
};

} // namespace orlentis::media::av
