// H.264 and HEVC encoding of pictures of any size and layout (see VideoEncoder.h).
#include "VideoEncoder.h"

#include "FilterGraph.h"
#include "YuvConversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace orlentis::media::av {

const char* encoderName(VideoCodec codec)
{
    return codec == VideoCodec::hevc ? "libx265" : "libx264";
}

VideoEncoder::VideoEncoder(const Config& config)
    : m_config(config)
    , m_packet(makePacket())
{
    open();
}

void VideoEncoder::open()
{
    const Config& config = m_config;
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
    c->color_range = config.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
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
    if (config.crf) {
        av_dict_set_int(&options, "crf", *config.crf, 0);
        if (config.bitRate) {
            c->rc_max_rate = *config.bitRate;
            c->rc_buffer_size = int(std::clamp<double>(double(*config.bitRate) * config.bufferSeconds, 1000, INT_MAX));
            // An encoder started afresh mid-stream goes on with the reserve
            // the one before it left, not with a new one.
            if (m_reserve)
                c->rc_initial_buffer_occupancy = int(std::clamp<double>(*m_reserve, c->rc_buffer_size * 0.05, c->rc_buffer_size));
        }
    } else if (config.bitRate) {
        c->bit_rate = *config.bitRate;
    } else {
        av_dict_set_int(&options, "crf", 23, 0);
    }
    if (config.codec == VideoCodec::hevc)
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    else if (config.timedPictures)
        // The real-time tuning assumes the nominal rate; the pictures' own
        // times are what the budget is spent over.
        av_dict_set(&options, "x264-params", "force-cfr=0", 0);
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
        m_context->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    m_scalerKey = key;
}

void VideoEncoder::encode(const AVFrame* frame, const PacketSink& sink)
{
    if (!frame) {
        if (m_drained)
            return;
        check(avcodec_send_frame(m_context.get(), nullptr));
        drain(m_context.get(), m_packet.get(), counted(sink));
        m_holding = false;
        m_drained = true;
        return;
    }
    if (m_drained) {
        // The reserve filled meanwhile, up to this picture's time.
        if (m_reserve && m_reservePts != AV_NOPTS_VALUE && frame->pts != AV_NOPTS_VALUE && frame->pts > m_reservePts) {
            *m_reserve += double(frame->pts - m_reservePts) * av_q2d(m_config.timeBase) * double(m_config.bitRate.value_or(0));
            m_reservePts = frame->pts;
        }
        open();
        m_drained = false;
    }
    AVCodecContext* c = m_context.get();
    // A picture of the stream's own layout, size and colours goes in as it is.
    const AVColorSpace frameSpace = colourMatrix(frame->colorspace, frame->width, frame->height);
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    if (frame->format == c->pix_fmt && frame->width == c->width && frame->height == c->height
        && frameSpace == colourMatrix(c->colorspace, c->width, c->height)
        && fullRange == (c->color_range == AVCOL_RANGE_JPEG)) {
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
    key.colorSpace = frameSpace;
    key.fullRange = fullRange ? 1 : 0;
    key.targetWidth = c->width;
    key.targetHeight = c->height;
    if (m_config.fit == PictureFit::inside && (frame->width != c->width || frame->height != c->height)) {
        const QSize inside = insideSize(QSize(frame->width, frame->height), QSize(c->width, c->height));
        key.targetWidth = inside.width();
        key.targetHeight = inside.height();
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

void VideoEncoder::receive(const PacketSink& sink)
{
    // x264 weighs a timed picture by the time to the next one, so it keeps
    // it until then.
    m_holding = m_config.timedPictures && m_config.codec == VideoCodec::h264;
    drain(m_context.get(), m_packet.get(), counted(sink));
}

PacketSink VideoEncoder::counted(const PacketSink& sink)
{
    if (!m_config.timedPictures || !m_config.crf || !m_config.bitRate)
        return sink;
    return [this, &sink](AVPacket* packet) {
        // The budget's reserve as the encoder keeps it: filled at the bit
        // rate over the pictures' own times, emptied by each picture.
        const AVCodecContext* c = m_context.get();
        const double size = c->rc_buffer_size;
        double reserve = m_reserve.value_or(0.9 * size);
        if (packet->pts != AV_NOPTS_VALUE && m_reservePts != AV_NOPTS_VALUE && packet->pts > m_reservePts)
            reserve += double(packet->pts - m_reservePts) * av_q2d(c->time_base) * double(*m_config.bitRate);
        if (packet->pts != AV_NOPTS_VALUE)
            m_reservePts = packet->pts;
        m_reserve = std::clamp(reserve, 0.0, size) - double(packet->size) * 8;
        sink(packet);
    };
}

void VideoEncoder::release(const PacketSink& sink)
{
    if (!m_holding)
        return;
    check(avcodec_send_frame(m_context.get(), nullptr));
    drain(m_context.get(), m_packet.get(), counted(sink));
    // The same settings make the same stream headers: the next picture goes
    // on in the same stream, as a keyframe of an encoder opened for it.
    m_holding = false;
    m_drained = true;
}

} // namespace orlentis::media::av
