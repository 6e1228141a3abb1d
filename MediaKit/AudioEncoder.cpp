// AAC encoding of samples of any layout, rate and format (see AudioEncoder.h).
#include "AudioEncoder.h"

#include <algorithm>

namespace orlentis::media::av {

// Throws when there is no AAC encoder, no memory, or the settings are refused. The destructor does
// not run then, but the owning members free themselves and m_inLayout is still empty.
AudioEncoder::AudioEncoder(int sampleRate, const AVChannelLayout& layout, qint64 bitRate, bool globalHeader)
    : m_packet(makePacket())
    , m_frame(makeFrame())
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    m_context = allocateEncoder(codec);
    AVCodecContext* c = m_context.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    check(av_channel_layout_copy(&c->ch_layout, &layout));
    c->bit_rate = bitRate;
    // One tick is one sample, so timestamps are found by adding sample counts.
    c->time_base = {1, sampleRate};
    // Puts the stream's configuration in the context's extradata instead of in the packets, as
    // containers such as MP4 need. It has to be set before the encoder is opened.
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, codec, nullptr));
    // Comes after avcodec_open2(), which fills in frame_size. Four frames, 4096 samples at 1024
    // each, is a starting size; the FIFO grows when more is written.
    m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, std::max(c->frame_size, 1024) * 4));
    if (!m_fifo)
        throw MediaError::fromCode(AVERROR(ENOMEM));
}

AudioEncoder::~AudioEncoder()
{
    av_channel_layout_uninit(&m_inLayout);
}

// Leaves the sample counts alone, so it belongs before the first sample is queued. With a start of
// 4800 and frames of 1024, the first frame gets pts 4800 and the second 5824.
void AudioEncoder::setStart(int64_t pts)
{
    m_start = pts;
    m_hasStart = true;
}

void AudioEncoder::write(const uint8_t* const* data, int count, AVSampleFormat format, const AVChannelLayout& layout,
    int sampleRate, const PacketSink& sink)
{
    AVCodecContext* c = m_context.get();
    if (!m_swr || format != m_inFormat || sampleRate != m_inRate || av_channel_layout_compare(&layout, &m_inLayout)) {
        // A change of layout mid-stream: what the old converter holds goes first.
        if (m_swr)
            convert(nullptr, 0);
        SwrContext* raw = nullptr;
        check(swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate,
            const_cast<AVChannelLayout*>(&layout), format, sampleRate, 0, nullptr));
        // Owned at once, so a failing swr_init() frees it, and moved into m_swr after that
        // succeeds, so a failure leaves the old converter in place.
        SwrPtr swr(raw);
        check(swr_init(swr.get()));
        m_swr = std::move(swr);
        m_inFormat = format;
        m_inRate = sampleRate;
        av_channel_layout_uninit(&m_inLayout);
        check(av_channel_layout_copy(&m_inLayout, &layout));
    }
    convert(data, count);
    encodeQueued(false, sink);
}

void AudioEncoder::writeSilence(int64_t count, const PacketSink& sink)
{
    if (count <= 0)
        return;
    const int frameSize = this->frameSize();
    // Up to the encoder's next frame, then a few frames of nothing but
    // silence, encoded; the second of those makes the packet that stands
    // for whole frames after them.
    const int64_t queued = m_queued - m_encoded;
    // With frames of 1024 and 300 samples waiting, 724 fill the frame. The outer remainder turns a
    // full 1024 into 0 when nothing is waiting.
    const int64_t toFrame = (frameSize - queued % frameSize) % frameSize;
    const int64_t encoded = std::min(count, toFrame + int64_t(leadingSilentFrames) * frameSize);
    // The pts of the second wholly silent frame, by which receive() recognises its packet. The
    // first one is passed over because AAC frames overlap and it still borders on sound.
    m_silentPts = m_start + m_encoded + queued + toFrame + frameSize;
    m_silentPacketCame = false;
    encodeSilence(encoded, sink);
    int64_t left = count - encoded;
    // Frames can be skipped once this silence's own packet has come, no earlier run is pending,
    // since one is all that is held, and the queue is empty, so that the gap starts on a frame
    // boundary.
    if (left >= frameSize && m_silentPacketCame && !m_silentRun && m_queued == m_encoded) {
        // For 100000 samples from an empty queue at start 0, 4096 are encoded, 95904 are left, 93
        // frames are skipped and 672 samples go to the encoder. The run then starts at 4096, after
        // the packet of 3072.
        const int64_t frames = left / frameSize;
        m_silentRun = SilentRun {m_start + m_encoded - frameSize, m_start + m_encoded, frames};
        // Both counts move on, so end() and the next frame's pts step over frames the encoder
        // never sees.
        m_encoded += frames * frameSize;
        m_queued += frames * frameSize;
        left -= frames * frameSize;
    }
    encodeSilence(left, sink);
}

void AudioEncoder::encodeSilence(int64_t count, const PacketSink& sink)
{
    AVCodecContext* c = m_context.get();
    const int block = std::max(c->sample_rate, 1);
    if (m_silence.empty()) {
        // The encoder's samples are planar float (see the constructor).
        const int channels = c->ch_layout.nb_channels;
        // One plane after another: for stereo at 48000 Hz the second channel starts at float
        // 48000. The vector is not resized afterwards, so the plane pointers stay valid.
        m_silence.assign(size_t(block) * size_t(channels), 0.0f);
        for (int channel = 0; channel < channels; ++channel)
            m_silencePlanes.push_back(reinterpret_cast<uint8_t*>(m_silence.data() + size_t(channel) * size_t(block)));
    }
    for (int64_t left = count; left > 0;) {
        const int frames = int(std::min<int64_t>(left, block));
        queue(m_silencePlanes.data(), frames);
        encodeQueued(false, sink);
        left -= frames;
    }
}

void AudioEncoder::queue(uint8_t** data, int count)
{
    if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(data), count) < count)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    // Counted after a complete write, so a failure does not move end().
    m_queued += count;
}

void AudioEncoder::encodeQueued(bool all, const PacketSink& sink)
{
    AVCodecContext* c = m_context.get();
    const int frameSize = this->frameSize();
    // With 2500 samples queued, two frames of 1024 go out and 452 wait for more, unless `all`
    // sends them as a short last frame.
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        // Each frame gets a new buffer, because the encoder may still hold a reference to the
        // previous one.
        av_frame_unref(m_frame.get());
        m_frame->nb_samples = count;
        m_frame->format = c->sample_fmt;
        m_frame->sample_rate = c->sample_rate;
        check(av_channel_layout_copy(&m_frame->ch_layout, &c->ch_layout));
        check(av_frame_get_buffer(m_frame.get(), 0));
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->data), count) < count)
            throw MediaError::fromCode(AVERROR_BUG);
        m_frame->pts = m_start + m_encoded;
        m_encoded += count;
        check(avcodec_send_frame(c, m_frame.get()));
        // Emptied after every frame, so that the encoder has room to take the next one.
        receive(sink);
    }
}

void AudioEncoder::convert(const uint8_t* const* data, int count)
{
    AVCodecContext* c = m_context.get();
    // An upper bound that includes samples the resampler still holds, so a flush with no input
    // gets room for them too.
    const int capacity = swr_get_out_samples(m_swr.get(), count);
    if (capacity <= 0)
        return;
    uint8_t** converted = nullptr;
    check(av_samples_alloc_array_and_samples(&converted, nullptr, c->ch_layout.nb_channels, capacity, c->sample_fmt, 0));
    const int produced = swr_convert(m_swr.get(), converted, capacity, const_cast<const uint8_t**>(data), count);
    if (produced > 0)
        queue(converted, produced);
    av_freep(&converted[0]);
    av_freep(&converted);
    // Looked at after both frees, so that a failed conversion does not keep the buffer.
    check(produced);
}

// The order follows the samples: the resampler empties into the queue, the queue into the encoder,
// and the null frame makes the encoder give up what it held back. After that it takes no more
// frames.
void AudioEncoder::finish(const PacketSink& sink)
{
    if (m_swr)
        convert(nullptr, 0); // samples still inside the resampler
    encodeQueued(true, sink);
    check(avcodec_send_frame(m_context.get(), nullptr));
    receive(sink);
}

void AudioEncoder::receive(const PacketSink& sink)
{
    drain(m_context.get(), m_packet.get(), [&](AVPacket* packet) {
        const int64_t pts = packet->pts;
        if (pts == m_silentPts) {
            if (!m_silentPacket)
                m_silentPacket = makePacket();
            // Kept before the sink runs, as the sink gets a mutable packet; the pts is read first
            // for the same reason. The reference keeps the data alive after drain() releases the
            // packet.
            av_packet_unref(m_silentPacket.get());
            check(av_packet_ref(m_silentPacket.get(), packet));
            m_silentPacketCame = true;
        }
        sink(packet);
        if (!m_silentRun || pts != m_silentRun->after)
            return;
        // The frames of silence not encoded go right after the last one
        // that was, each the packet of silence at its own time.
        const SilentRun run = *std::exchange(m_silentRun, std::nullopt);
        const int frameSize = this->frameSize();
        PacketPtr copy = makePacket();
        // A run of 93 frames from 4096 gets pts 4096, 5120 and so on up to 98304, and the next
        // encoded frame follows at 99328. Each round takes a new reference, so changes the sink
        // makes do not carry over.
        for (int64_t frame = 0; frame < run.frames; ++frame) {
            check(av_packet_ref(copy.get(), m_silentPacket.get()));
            copy->pts = copy->dts = run.from + frame * frameSize;
            copy->duration = frameSize;
            sink(copy.get());
            av_packet_unref(copy.get());
        }
    });
}

} // namespace orlentis::media::av
