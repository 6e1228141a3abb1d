/*
 * Encodes one track, pictures or sound, through FFmpeg into a fragmented QuickTime movie. The
 * constructor opens the encoder and describes its stream, start() opens the file and writes the
 * header, the append calls feed the encoder, and finish() drains it and writes the trailer; they
 * have to come in that order. Pictures are converted to the encoder's size and to 4:2:0 one at a
 * time, while sound gathers in a queue until it fills an encoder frame. Both end in encode(),
 * which moves every packet the encoder has ready into the file. FFmpeg's failures surface as
 * MediaError.
 */
#include "RecorderKit/TrackMovieFile.h"

#include "MediaKit/MediaError.h"

#include <QFile>
#include <cmath>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace orlentis {

namespace {

// Turns FFmpeg's negative error codes into exceptions; zero and positive results pass through.
int check(int code)
{
    if (code < 0)
        throw MediaError::fromCode(code);
    return code;
}

AVPixelFormat toAv(media::PixelFormat format)
{
    switch (format) {
    case media::PixelFormat::bgra:
        return AV_PIX_FMT_BGRA;
    // The fourth byte of bgrx is padding, so it maps to BGR0 and is not read as alpha.
    case media::PixelFormat::bgrx:
        return AV_PIX_FMT_BGR0;
    case media::PixelFormat::rgba:
        return AV_PIX_FMT_RGBA;
    case media::PixelFormat::yuv420p:
        return AV_PIX_FMT_YUV420P;
    case media::PixelFormat::nv12:
        return AV_PIX_FMT_NV12;
    case media::PixelFormat::yuyv422:
        return AV_PIX_FMT_YUYV422;
    }
    return AV_PIX_FMT_NONE;
}

class TrackMovieFile : public TrackOutput {
public:
    TrackMovieFile(const QString& path, const std::optional<Video>& video, const std::optional<Audio>& audio)
        : m_path(path)
    {
        {
            // The log level is one setting for the whole process, so it is set once however many
            // tracks are opened.
            static std::once_flag quiet;
            std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
        }
        check(avformat_alloc_output_context2(&m_format, nullptr, "mov", nullptr));
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_input = av_frame_alloc();
        if (!m_packet || !m_frame || !m_input)
            throw MediaError::fromCode(AVERROR(ENOMEM));
        // One stream per file: with both given, only the video is opened, and with neither the
        // constructor throws.
        if (video)
            openVideo(*video);
        else if (audio)
            openAudio(*audio);
        else
            throw MediaError::fromCode(AVERROR(EINVAL));
    }

    ~TrackMovieFile() override
    {
        // The file handle hangs on the format context, so it is closed before the context is
        // freed. After finish() it is already null and this is skipped.
        if (m_format && m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_frame_free(&m_input);
        av_packet_free(&m_packet);
        sws_freeContext(m_sws);
    }

    void start() override
    {
        // The explicit "file:" keeps a path with a colon in it from being read as another
        // protocol's address.
        const QByteArray url = "file:" + QFile::encodeName(m_path);
        AVDictionary* io = nullptr;
        av_dict_set(&io, "protocol_whitelist", "file", 0);
        const int opened = avio_open2(&m_format->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &io);
        // Freed before the result is checked, since check() may throw; the header's options below
        // are handled the same way.
        av_dict_free(&io);
        check(opened);
        // Every cut fragment goes to disk at once.
        m_format->flush_packets = 1;
        AVDictionary* options = nullptr;
        // The index at the front is written without samples, and each fragment then describes its
        // own. The duration below is in microseconds.
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "2000000", 0);
        const int written = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        check(written);
        m_started = true;
    }

    bool appendVideo(const media::FrameView& view, double seconds) override
    {
        // Times become ticks of 1/90000 s, so 0.5 s is 45000. A picture at 0.500004 s rounds to
        // 45000 as well and is refused, because the timestamps handed to the encoder must rise.
        const int64_t pts = std::llround(seconds * m_timeScale);
        if (m_lastPts != AV_NOPTS_VALUE && pts <= m_lastPts)
            return false;
        const AVPixelFormat source = toAv(view.format);
        // The converter is kept from picture to picture and built anew only when the source's size
        // or format changes. Its target stays the encoder's size, so a source that changes size is
        // scaled to fit.
        if (!m_sws || view.width != m_swsWidth || view.height != m_swsHeight || source != m_swsFormat) {
            // Converting a large picture costs more than encoding it: in slices,
            // on several threads.
            sws_freeContext(m_sws);
            m_sws = sws_alloc_context();
            if (!m_sws)
                throw MediaError::fromCode(AVERROR(ENOMEM));
            // The options have to be set before sws_init_context(), which fixes them.
            av_opt_set_int(m_sws, "srcw", view.width, 0);
            av_opt_set_int(m_sws, "srch", view.height, 0);
            av_opt_set_int(m_sws, "src_format", source, 0);
            av_opt_set_int(m_sws, "dstw", m_codec->width, 0);
            av_opt_set_int(m_sws, "dsth", m_codec->height, 0);
            av_opt_set_int(m_sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
            av_opt_set_int(m_sws, "sws_flags", SWS_FAST_BILINEAR, 0);
            // Half the processors, from 1 to 4: 6 give 3, 16 give 4, and an unknown count,
            // reported as 0, gives 1.
            av_opt_set_int(m_sws, "threads", std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4), 0);
            check(sws_init_context(m_sws, nullptr, nullptr));
            m_swsWidth = view.width;
            m_swsHeight = view.height;
            m_swsFormat = source;
        }
        // The encoder may still hold a reference to the last picture's buffer; writing into that
        // would change a picture already handed over.
        check(av_frame_make_writable(m_frame));
        AVFrame* input = m_input;
        av_frame_unref(input);
        input->format = source;
        input->width = view.width;
        input->height = view.height;
        for (int i = 0; i < 3; ++i) {
            input->data[i] = const_cast<uint8_t*>(view.planes[i]);
            input->linesize[i] = view.strides[i];
        }
        const int scaled = sws_scale_frame(m_sws, m_frame, input);
        // The planes belong to the caller and may be gone after this call, so the pointers are
        // dropped before check() can throw.
        for (auto& plane : input->data)
            plane = nullptr;
        check(scaled);
        m_frame->pts = pts;
        encode(m_frame);
        m_lastPts = pts;
        return true;
    }

    void appendAudio(const float* samples, int frameCount, double seconds) override
    {
        const int channels = m_codec->ch_layout.nb_channels;
        const int64_t at = std::llround(seconds * m_codec->sample_rate);
        // The first block sets where the count of frames begins, so a late start is not filled
        // with silence.
        if (!m_audioStarted) {
            // From here m_audioEnd moves only by the frames queued. At 48000 Hz the limit is 2400
            // frames: a gap of 2400 is left and the block follows directly, while one of 2401 is
            // filled whole. Small gaps left this way add up in the difference until it passes the
            // limit.
            m_audioStarted = true;
            m_audioEnd = at;
        } else if (at - m_audioEnd > m_codec->sample_rate / 20) {
            // A gap of more than 50 ms is filled so that sound keeps its times.
            const std::vector<float> silence(size_t(at - m_audioEnd) * size_t(channels), 0.0f);
            queueAudio(silence.data(), int(at - m_audioEnd));
        }
        queueAudio(samples, frameCount);
    }

    void finish() override
    {
        // The remainder shorter than a frame goes in first, since the encoder takes no more once
        // the null frame starts its draining. The trailer needs the last packets written before
        // it.
        if (m_codec->codec_type == AVMEDIA_TYPE_AUDIO)
            encodeQueuedAudio(true);
        encode(nullptr);
        check(av_write_trailer(m_format));
        check(avio_closep(&m_format->pb));
    }

private:
    void openVideo(const Video& video)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(video.codec == media::VideoCodec::hevc ? "libx265" : "libx264");
        if (!codec)
            throw MediaError::fromCode(AVERROR_ENCODER_NOT_FOUND);
        m_codec = avcodec_alloc_context3(codec);
        // 4:2:0 halves the colour planes both ways, so odd sizes are rounded down: 1081 becomes
        // 1080.
        m_codec->width = video.width & ~1;
        m_codec->height = video.height & ~1;
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_timeScale = 90000;
        m_codec->time_base = {1, m_timeScale};
        m_codec->framerate = {video.fps, 1};
        m_codec->bit_rate = video.averageBitRate;
        m_codec->gop_size = video.maxKeyFrameInterval;
        m_codec->colorspace = AVCOL_SPC_BT709;
        m_codec->color_primaries = AVCOL_PRI_BT709;
        m_codec->color_trc = AVCOL_TRC_BT709;
        m_codec->color_range = AVCOL_RANGE_MPEG;
        // Puts the parameter sets in the codec's extradata, where the movie's header needs them,
        // not in the packets. It has to be set before the encoder is opened.
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        // x265 prints through its own logger, which FFmpeg's log level does not reach.
        if (video.codec == media::VideoCodec::hevc)
            av_dict_set(&options, "x265-params", "log-level=error", 0);
        const int opened = avcodec_open2(m_codec, codec, &options);
        av_dict_free(&options);
        check(opened);
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = m_codec->width;
        m_frame->height = m_codec->height;
        check(av_frame_get_buffer(m_frame, 0));
        addStream();
    }

    void openAudio(const Audio& audio)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            throw MediaError::fromCode(AVERROR_ENCODER_NOT_FOUND);
        m_codec = avcodec_alloc_context3(codec);
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = audio.sampleRate;
        av_channel_layout_default(&m_codec->ch_layout, audio.channels);
        // Ticks are sample frames, so the counts in m_audioEnd serve as timestamps unconverted.
        m_codec->time_base = {1, audio.sampleRate};
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(m_codec, codec, nullptr));
        m_timeScale = audio.sampleRate;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        // An encoder that names no fixed frame size gets frames of 1024.
        m_frame->nb_samples = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        check(av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout));
        m_frame->sample_rate = audio.sampleRate;
        check(av_frame_get_buffer(m_frame, 0));
        addStream();
    }

    // Called once the encoder is open, because only then does its context hold the extradata
    // copied here.
    void addStream()
    {
        m_stream = avformat_new_stream(m_format, nullptr);
        if (!m_stream)
            throw MediaError::fromCode(AVERROR(ENOMEM));
        check(avcodec_parameters_from_context(m_stream->codecpar, m_codec));
        m_stream->time_base = m_codec->time_base;
        if (m_codec->codec_type == AVMEDIA_TYPE_VIDEO)
            m_stream->avg_frame_rate = m_codec->framerate;
        // QuickTime players expect HEVC under this tag. It is set after the parameters are copied,
        // which would overwrite it.
        if (m_codec->codec_id == AV_CODEC_ID_HEVC)
            m_stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    }

    // Interleaved floats into the encoder's planar frames of its frame size.
    void queueAudio(const float* samples, int count)
    {
        const int channels = m_codec->ch_layout.nb_channels;
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c)
                m_pending.push_back(samples[size_t(i) * size_t(channels) + size_t(c)]);
        }
        // Moved on before encoding, which counts timestamps back from this end.
        m_audioEnd += count;
        encodeQueuedAudio(false);
    }

    // Encodes whole frames from the queue and leaves the rest for the next call; with `all`, the
    // last frame may be short.
    void encodeQueuedAudio(bool all)
    {
        const int channels = m_codec->ch_layout.nb_channels;
        const int size = m_frame->nb_samples;
        size_t offset = 0;
        while (true) {
            const int available = int((m_pending.size() - offset) / size_t(channels));
            if (available == 0 || (available < size && !all))
                break;
            const int take = std::min(available, size);
            // Done while nb_samples still has the full size, as a replacement buffer is allocated
            // from it.
            check(av_frame_make_writable(m_frame));
            m_frame->nb_samples = take;
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<float*>(m_frame->extended_data[c]);
                for (int i = 0; i < take; ++i)
                    plane[i] = m_pending[offset + size_t(i) * size_t(channels) + size_t(c)];
            }
            // The queue's end less what still waits is the time of its first frame. With 3000
            // frames queued from 0 and a size of 1024, the frames get 0 and 1024, and 952 stay;
            // `all` would send those at 2048.
            m_frame->pts = m_audioEnd - int64_t((m_pending.size() - offset) / size_t(channels));
            encode(m_frame);
            m_frame->nb_samples = size;
            offset += size_t(take) * size_t(channels);
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(offset));
    }

    void encode(const AVFrame* frame)
    {
        check(avcodec_send_frame(m_codec, frame));
        for (;;) {
            const int received = avcodec_receive_packet(m_codec, m_packet);
            // The encoder wants more input, or is drained after the null frame. Emptying it each
            // time leaves it room for the next frame sent.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received);
            m_packet->stream_index = m_stream->index;
            // Writing the header may have changed the stream's time base from the one asked for.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            // Takes over the packet's data and leaves it blank, ready for the next round.
            check(av_interleaved_write_frame(m_format, m_packet));
        }
    }

    QString m_path;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    // Reused for every picture or block of sound sent to the encoder.
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    AVFrame* m_input = nullptr; // borrows the captured picture's planes
    int m_swsWidth = 0;
    int m_swsHeight = 0;
    AVPixelFormat m_swsFormat = AV_PIX_FMT_NONE;
    int m_timeScale = 90000;
    // Set only after a picture was encoded; no value until the first.
    int64_t m_lastPts = AV_NOPTS_VALUE;
    bool m_started = false;
    bool m_audioStarted = false;
    // Where the queued sound ends, in frames, including what still waits in m_pending.
    int64_t m_audioEnd = 0;
    // Interleaved samples, less than one encoder frame of them between calls.
    std::vector<float> m_pending;
};

} // namespace

std::unique_ptr<TrackOutput> makeTrackMovieFile(
    const QString& path, const std::optional<TrackOutput::Video>& video, const std::optional<TrackOutput::Audio>& audio)
{
    return std::make_unique<TrackMovieFile>(path, video, audio);
}

} // namespace orlentis
