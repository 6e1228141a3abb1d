// FFmpeg glue shared inside the media layer (see AvSupport.h).
#include "AvSupport.h"
#include "MediaKit/VectorState.h"

#include "YuvConversion.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>

namespace orlentis::media {

FrameView FrameView::packed(PixelFormat format, int width, int height, const void* data, int stride)
{
    FrameView view;
    view.format = format;
    view.width = width;
    view.height = height;
    view.planes[0] = static_cast<const std::uint8_t*>(data);
    view.strides[0] = stride;
    return view;
}

FrameView FrameView::planar(PixelFormat format, int width, int height, std::array<const std::uint8_t*, 3> planes,
    std::array<int, 3> strides)
{
    FrameView view;
    view.format = format;
    view.width = width;
    view.height = height;
    view.planes = planes;
    view.strides = strides;
    return view;
}

int VideoStreamInfo::rotation() const
{
    const int degrees = int(std::lround(std::atan2(transform[1], transform[0]) * 180 / M_PI));
    return ((degrees % 360) + 360) % 360;
}

double VideoStreamInfo::displayedWidth() const
{
    return std::abs(transform[0] * width + transform[2] * height);
}

double VideoStreamInfo::displayedHeight() const
{
    return std::abs(transform[1] * width + transform[3] * height);
}

double VideoStreamInfo::longestSide() const
{
    return std::max(displayedWidth(), displayedHeight());
}

QString muxerName(Container container)
{
    return container == Container::mp4 ? QStringLiteral("mp4") : QStringLiteral("mov");
}

static const char* encoderName(VideoCodec codec)
{
    return codec == VideoCodec::hevc ? "libx265" : "libx264";
}

bool canWrite(Container container, VideoCodec codec)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(codec));
    const AVOutputFormat* muxer = av_guess_format(muxerName(container).toLatin1().constData(), nullptr, nullptr);
    return encoder && muxer && avformat_query_codec(muxer, encoder->id, FF_COMPLIANCE_NORMAL) == 1;
}

} // namespace orlentis::media

namespace orlentis::media::av {

int check(int code)
{
    if (code < 0)
        throw MediaError::fromCode(code);
    return code;
}

FramePtr makeFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    return frame;
}

PacketPtr makePacket()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    return packet;
}

AVPixelFormat toAv(PixelFormat format)
{
    switch (format) {
    case PixelFormat::bgra: return AV_PIX_FMT_BGRA;
    case PixelFormat::bgrx: return AV_PIX_FMT_BGR0;
    case PixelFormat::rgba: return AV_PIX_FMT_RGBA;
    case PixelFormat::yuv420p: return AV_PIX_FMT_YUV420P;
    case PixelFormat::nv12: return AV_PIX_FMT_NV12;
    case PixelFormat::yuyv422: return AV_PIX_FMT_YUYV422;
    }
    return AV_PIX_FMT_NONE;
}

// Demuxers that open further files or network resources named inside the
// file they are given, or run scripts.
static bool isIndirection(const char* names)
{
    static const QStringList refused = {
        "hls", "applehttp", "dash", "concat", "image2", "sdp", "rtsp", "rtp", "imf", "avisynth", "vapoursynth",
    };
    for (const QString& name : QString::fromLatin1(names).split(u','))
        if (refused.contains(name))
            return true;
    return false;
}

static AVDictionary* localOnly()
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    return options;
}

// FFmpeg's own log lines never reach the terminal: what matters to the user
// arrives as the error of the call that failed. The lines can be seen while
// debugging with QT_LOGGING_RULES="orlentis.ffmpeg.debug=true".
Q_LOGGING_CATEGORY(ffmpegLog, "orlentis.ffmpeg", QtInfoMsg)

static void forwardLogLine(void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_VERBOSE || !ffmpegLog().isDebugEnabled())
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    qCDebug(ffmpegLog).noquote() << QString::fromUtf8(line).trimmed();
}

void quietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forwardLogLine); });
}

InputPtr openInput(const QString& path)
{
    quietLogging();
    // The "file:" prefix keeps a name with a colon from reading as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);

    // Probe first with our own reader, so a refused format never gets to
    // read its header (where playlists open what they list).
    AVDictionary* options = localOnly();
    AVIOContext* probe = nullptr;
    int status = avio_open2(&probe, url.constData(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    check(status);
    const AVInputFormat* format = nullptr;
    status = av_probe_input_buffer2(probe, &format, url.constData(), nullptr, 0, 0);
    avio_closep(&probe);
    check(status);
    if (!format || isIndirection(format->name))
        throw MediaError::fromCode(AVERROR_INVALIDDATA);

    AVFormatContext* raw = nullptr;
    options = localOnly();
    status = avformat_open_input(&raw, url.constData(), format, &options);
    av_dict_free(&options);
    check(status);
    InputPtr input(raw);
    check(avformat_find_stream_info(input.get(), nullptr));
    return input;
}

std::array<double, 4> displayTransform(const AVStream* stream)
{
    size_t size = 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t))
        return {1, 0, 0, 1};
    // Entries 0, 1, 3, 4 are 16.16 fixed point.
    return {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
}

int bestVideoStream(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

int bestAudioStream(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    return -1;
}

namespace {

// A stream's first timestamp and length in seconds; a length the container
// leaves open is taken from the file's.
std::pair<double, double> streamRange(const AVFormatContext* input, const AVStream* stream)
{
    const double unit = av_q2d(stream->time_base);
    double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * unit : 0;
    if (stream->start_time == AV_NOPTS_VALUE && input->start_time != AV_NOPTS_VALUE)
        start = double(input->start_time) / AV_TIME_BASE;
    double duration = stream->duration > 0 ? stream->duration * unit : 0;
    if (duration <= 0 && input->duration > 0) {
        const double fileStart = input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0;
        duration = std::max(0.0, fileStart + double(input->duration) / AV_TIME_BASE - start);
    }
    return {start, duration};
}

} // namespace

MediaInfo describe(const AVFormatContext* input)
{
    MediaInfo info;
    if (input->duration > 0)
        info.duration = double(input->duration) / AV_TIME_BASE;
    if (input->start_time != AV_NOPTS_VALUE)
        info.start = double(input->start_time) / AV_TIME_BASE;
    if (const int index = bestVideoStream(input); index >= 0) {
        const AVStream* stream = input->streams[index];
        VideoStreamInfo video;
        video.width = stream->codecpar->width;
        video.height = stream->codecpar->height;
        video.transform = displayTransform(stream);
        const AVRational rate = av_guess_frame_rate(const_cast<AVFormatContext*>(input), const_cast<AVStream*>(stream), nullptr);
        video.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        video.codec = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
        // FFmpeg's single-image demuxers are all named "<codec>_pipe".
        video.isStillImage = input->iformat && QByteArray(input->iformat->name).endsWith("_pipe");
        if (const uint32_t tag = stream->codecpar->codec_tag) {
            char text[AV_FOURCC_MAX_STRING_SIZE] = {};
            av_fourcc_make_string(text, tag);
            video.tag = QString::fromLatin1(text);
        }
        std::tie(video.start, video.duration) = streamRange(input, stream);
        info.video = video;
    }
    if (const int index = bestAudioStream(input); index >= 0) {
        const AVStream* stream = input->streams[index];
        AudioStreamInfo audio {stream->codecpar->sample_rate, stream->codecpar->ch_layout.nb_channels,
            QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id))};
        std::tie(audio.start, audio.duration) = streamRange(input, stream);
        info.audio = audio;
    }
    return info;
}

CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads)
{
    return openDecoder(stream, frameThreads, 0);
}

CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError::fromCode(AVERROR_DECODER_NOT_FOUND);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    check(avcodec_parameters_to_context(decoder.get(), stream->codecpar));
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = std::max(0, threads);
    decoder->thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
    check(avcodec_open2(decoder.get(), codec, nullptr));
    return decoder;
}

int64_t framePts(const AVFrame* frame)
{
    return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

AVChannelLayout frameLayout(const AVFrame* frame)
{
    AVChannelLayout layout {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
    return layout;
}

// ---- VideoEncoder

VideoEncoder::VideoEncoder(const Config& config)
    : m_config(config)
    , m_packet(makePacket())
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(config.codec));
    m_context = allocateEncoder(codec);
    AVCodecContext* c = m_context.get();
    c->width = config.width;
    c->height = config.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = config.timeBase;
    c->framerate = config.frameRate;
    c->sample_aspect_ratio = config.sampleAspect;
    if (config.gopSize > 0)
        c->gop_size = config.gopSize;
    c->thread_count = config.threads;
    c->colorspace = config.colorSpace;
    c->color_primaries = config.colorPrimaries;
    c->color_trc = config.colorTransfer;
    c->color_range = AVCOL_RANGE_MPEG;
    if (config.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (config.codec == VideoCodec::h264 && config.profile.isEmpty())
        c->profile = FF_PROFILE_H264_HIGH;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", config.preset.toLatin1().constData(), 0);
    if (!config.tune.isEmpty())
        av_dict_set(&options, "tune", config.tune.toLatin1().constData(), 0);
    if (!config.profile.isEmpty())
        av_dict_set(&options, "profile", config.profile.toLatin1().constData(), 0);
    if (config.crf)
        av_dict_set_int(&options, "crf", *config.crf, 0);
    else if (config.bitRate)
        c->bit_rate = *config.bitRate;
    else
        av_dict_set_int(&options, "crf", 23, 0);
    if (config.codec == VideoCodec::hevc)
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int status = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    check(status);
}

namespace {

// Limited-range black in every plane of a 4:2:0 picture.
void fillBlack(AVFrame* frame)
{
    const int chromaHeight = (frame->height + 1) / 2;
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + ptrdiff_t(y) * frame->linesize[0], 16, size_t(frame->width));
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < chromaHeight; ++y)
            std::memset(frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], 128, size_t((frame->width + 1) / 2));
    }
}

void keepBuffer(void*, uint8_t*) { }

} // namespace

void VideoEncoder::prepareScaler(const ScalerKey& key)
{
    if (m_sws && key == m_scalerKey)
        return;
    m_sws.reset(sws_alloc_context());
    if (!m_sws)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    SwsContext* sws = m_sws.get();
    int threads = m_config.conversionThreads;
    if (threads <= 0) {
        // A large picture costs more to convert than to encode in real time:
        // in slices, on a few threads; a small one is not worth the hand-off.
        const bool large = int64_t(key.width) * key.height >= 1280 * 720;
        threads = large ? std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4) : 1;
    }
    av_opt_set_int(sws, "srcw", key.width, 0);
    av_opt_set_int(sws, "srch", key.height, 0);
    av_opt_set_int(sws, "src_format", key.format, 0);
    av_opt_set_int(sws, "dstw", key.targetWidth, 0);
    av_opt_set_int(sws, "dsth", key.targetHeight, 0);
    av_opt_set_int(sws, "dst_format", m_context->pix_fmt, 0);
    av_opt_set_int(sws, "sws_flags", m_config.fastConversion ? SWS_FAST_BILINEAR : SWS_BICUBIC, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    check(sws_init_context(sws, nullptr, nullptr));
    const int targetSpace = m_context->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(m_context->colorspace);
    sws_setColorspaceDetails(sws, sws_getCoefficients(key.colorSpace), key.fullRange, sws_getCoefficients(targetSpace),
        0, 0, 1 << 16, 1 << 16);
    m_scalerKey = key;
}

void VideoEncoder::encode(const AVFrame* frame, const PacketSink& sink)
{
    if (!frame) {
        check(avcodec_send_frame(m_context.get(), nullptr));
        receive(sink);
        return;
    }
    AVCodecContext* c = m_context.get();
    if (frame->format == c->pix_fmt && frame->width == c->width && frame->height == c->height) {
        check(avcodec_send_frame(c, frame));
        receive(sink);
        return;
    }
    if (!m_scaled) {
        m_scaled = makeFrame();
        m_scaled->format = c->pix_fmt;
        m_scaled->width = c->width;
        m_scaled->height = c->height;
        check(av_frame_get_buffer(m_scaled.get(), 0));
    }
    // The encoder may still hold the previous picture.
    check(av_frame_make_writable(m_scaled.get()));

    // Composed and grabbed pictures mostly come at the encoder's own size:
    // only the colours change, which our own loop does several times faster.
    const bool packedBgr = frame->format == AV_PIX_FMT_BGRA || frame->format == AV_PIX_FMT_BGR0;
    if (packedBgr && frame->width == c->width && frame->height == c->height && c->pix_fmt == AV_PIX_FMT_YUV420P
        && c->colorspace == AVCOL_SPC_BT709 && c->color_range == AVCOL_RANGE_MPEG) {
        bgraToYuv420(frame->data[0], frame->linesize[0], frame->width, frame->height, m_scaled->data,
            m_scaled->linesize);
        sendConverted(frame->pts, sink);
        return;
    }

    ScalerKey key;
    key.width = frame->width;
    key.height = frame->height;
    key.format = frame->format;
    key.colorSpace = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
        : frame->height >= 720                                  ? AVCOL_SPC_BT709
                                                                : AVCOL_SPC_SMPTE170M;
    key.fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    key.targetWidth = c->width;
    key.targetHeight = c->height;
    if (m_config.fit == PictureFit::inside && (frame->width != c->width || frame->height != c->height)) {
        if (frame->width > c->width || frame->height > c->height) {
            const double scale = std::min(double(c->width) / frame->width, double(c->height) / frame->height);
            key.targetWidth = std::clamp(int(frame->width * scale), 1, c->width);
            key.targetHeight = std::clamp(int(frame->height * scale), 1, c->height);
        } else {
            key.targetWidth = frame->width;
            key.targetHeight = frame->height;
        }
        fillBlack(m_scaled.get());
    }
    prepareScaler(key);

    // The converter takes frames by reference: a picture lent by the caller
    // is wrapped without a copy, and the target is the top-left part of ours.
    FramePtr source = makeFrame();
    FramePtr target = makeFrame();
    check(av_frame_ref(target.get(), m_scaled.get()));
    target->width = key.targetWidth;
    target->height = key.targetHeight;
    if (frame->buf[0]) {
        check(av_frame_ref(source.get(), frame));
    } else {
        check(av_frame_copy_props(source.get(), frame));
        source->format = frame->format;
        source->width = frame->width;
        source->height = frame->height;
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            source->data[i] = frame->data[i];
            source->linesize[i] = frame->linesize[i];
        }
        source->buf[0] = av_buffer_create(frame->data[0], 1, keepBuffer, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!source->buf[0])
            throw MediaError::fromCode(AVERROR(ENOMEM));
    }
    check(scaleFrame(m_sws.get(), target.get(), source.get()));
    sendConverted(frame->pts, sink);
}

void VideoEncoder::sendConverted(int64_t pts, const PacketSink& sink)
{
    m_scaled->pts = pts;
    m_scaled->pict_type = AV_PICTURE_TYPE_NONE;
    check(avcodec_send_frame(m_context.get(), m_scaled.get()));
    receive(sink);
}

CodecContextPtr allocateEncoder(const AVCodec* codec)
{
    if (!codec)
        throw MediaError::fromCode(AVERROR_ENCODER_NOT_FOUND);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    return context;
}

FilterGraph makeFilterGraph(bool video, const QByteArray& sourceArguments, const QByteArray& description)
{
    FilterGraph made;
    made.graph.reset(avfilter_graph_alloc());
    if (!made.graph)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    // Callers feed one stream at a time, and the palette filters work on
    // whole pictures: threads would only wait for each other.
    made.graph->nb_threads = 1;
    check(avfilter_graph_create_filter(&made.source, avfilter_get_by_name(video ? "buffer" : "abuffer"), "in",
        sourceArguments.constData(), nullptr, made.graph.get()));
    check(avfilter_graph_create_filter(&made.sink, avfilter_get_by_name(video ? "buffersink" : "abuffersink"), "out",
        nullptr, nullptr, made.graph.get()));
    // The open ends of `description`: its input is fed by the source, its
    // output feeds the sink.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        throw MediaError::fromCode(AVERROR(ENOMEM));
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = made.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = made.sink;
    const int parsed = avfilter_graph_parse_ptr(made.graph.get(), description.constData(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(parsed);
    check(avfilter_graph_config(made.graph.get(), nullptr));
    return made;
}

void drain(AVCodecContext* encoder, AVPacket* packet, const PacketSink& sink)
{
    for (;;) {
        const int status = avcodec_receive_packet(encoder, packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        check(status);
        sink(packet);
        av_packet_unref(packet);
    }
}

void VideoEncoder::receive(const PacketSink& sink)
{
    drain(m_context.get(), m_packet.get(), sink);
}

// ---- AudioEncoder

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
    c->time_base = {1, sampleRate};
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, codec, nullptr));
    m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, std::max(c->frame_size, 1024) * 4));
    if (!m_fifo)
        throw MediaError::fromCode(AVERROR(ENOMEM));
}

AudioEncoder::~AudioEncoder()
{
    av_channel_layout_uninit(&m_inLayout);
}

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

void AudioEncoder::writeSilence(int count, const PacketSink& sink)
{
    if (count <= 0)
        return;
    AVCodecContext* c = m_context.get();
    uint8_t** silence = nullptr;
    check(av_samples_alloc_array_and_samples(&silence, nullptr, c->ch_layout.nb_channels, count, c->sample_fmt, 0));
    av_samples_set_silence(silence, 0, count, c->ch_layout.nb_channels, c->sample_fmt);
    queue(silence, count);
    av_freep(&silence[0]);
    av_freep(&silence);
    encodeQueued(false, sink);
}

void AudioEncoder::queue(uint8_t** data, int count)
{
    if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(data), count) < count)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    m_queued += count;
}

void AudioEncoder::encodeQueued(bool all, const PacketSink& sink)
{
    AVCodecContext* c = m_context.get();
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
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
        receive(sink);
    }
}

void AudioEncoder::convert(const uint8_t* const* data, int count)
{
    AVCodecContext* c = m_context.get();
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
    check(produced);
}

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
    drain(m_context.get(), m_packet.get(), sink);
}

// ---- OutputFile

OutputFile::OutputFile(const QString& path, const char* muxer)
{
    quietLogging();
    const QByteArray url = "file:" + QFile::encodeName(path);
    check(avformat_alloc_output_context2(&m_context, nullptr, muxer, url.constData()));
}

OutputFile::~OutputFile()
{
    if (m_started && !m_finished) {
        // Leaves fragmented movies readable up to their last fragment.
        av_write_frame(m_context, nullptr);
    }
    if (m_context && m_context->pb)
        avio_closep(&m_context->pb);
    avformat_free_context(m_context);
}

int OutputFile::addStream(const AVCodecContext* encoder)
{
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    check(avcodec_parameters_from_context(stream->codecpar, encoder));
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (encoder->codec_id == AV_CODEC_ID_HEVC)
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // what other players expect of HEVC in MOV/MP4
    return stream->index;
}

int OutputFile::addCopiedStream(const AVStream* source)
{
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    check(avcodec_parameters_copy(stream->codecpar, source->codecpar));
    stream->codecpar->codec_tag = 0; // let the muxer choose its own tag
    stream->time_base = source->time_base;
    return stream->index;
}

void OutputFile::start(bool fragmented, bool fastStart, double fragmentSeconds)
{
    AVDictionary* options = nullptr;
    QByteArray flags;
    if (fragmented)
        flags = fragmentSeconds > 0 ? "+empty_moov+default_base_moof" : "+empty_moov+default_base_moof+frag_custom";
    if (fastStart)
        flags += "+faststart";
    if (!flags.isEmpty())
        av_dict_set(&options, "movflags", flags.constData(), 0);
    if (fragmented && fragmentSeconds > 0)
        av_dict_set_int(&options, "frag_duration", std::max<int64_t>(1, std::llround(fragmentSeconds * 1e6)), 0);
    // A fragment is kept in memory until it is cut; then it goes through to
    // the file at once, so that a process that dies leaves it readable.
    if (fragmented)
        m_context->flush_packets = 1;
    m_fragmented = fragmented;
    AVDictionary* io = localOnly();
    int status = avio_open2(&m_context->pb, m_context->url, AVIO_FLAG_WRITE, nullptr, &io);
    av_dict_free(&io);
    if (status < 0) {
        av_dict_free(&options);
        check(status);
    }
    status = avformat_write_header(m_context, &options);
    av_dict_free(&options);
    check(status);
    m_started = true;
}

void OutputFile::write(AVPacket* packet, int stream, AVRational timeBase)
{
    packet->stream_index = stream;
    av_packet_rescale_ts(packet, timeBase, m_context->streams[stream]->time_base);
    check(av_interleaved_write_frame(m_context, packet));
}

void OutputFile::cutFragment()
{
    if (!m_started || m_finished || !m_fragmented)
        return;
    check(av_write_frame(m_context, nullptr));
}

void OutputFile::finish()
{
    check(av_write_trailer(m_context));
    m_finished = true;
    check(avio_closep(&m_context->pb));
}

int scale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceY, int sliceHeight,
    uint8_t* const target[], const int targetStrides[])
{
    clearUpperVectorState();
    return sws_scale(context, source, sourceStrides, sliceY, sliceHeight, target, targetStrides);
}

int scaleFrame(SwsContext* context, AVFrame* target, const AVFrame* source)
{
    clearUpperVectorState();
    return sws_scale_frame(context, target, source);
}

} // namespace orlentis::media::av
