// H.264 and HEVC encoding of pictures of any size and layout (see VideoEncoder.h).
#include "VideoEncoder.h"

#include "FilterGraph.h"
#include "YuvConversion.h"

#include <libavutil/intreadwrite.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace orlentis::media::av {

// Sets up a libx264 or libx265 encoder, brings each incoming picture to the encoder's own size,
// layout and colours, and hands the resulting packets to the caller's sink. A picture that already
// matches goes straight to the codec, or is copied in real time; others are converted into
// m_scaled, by a dedicated BGRA loop or by swscale, and sent from there. That one frame is reused
// from picture to picture, so it is made writable before new pixels go in. In real time it also
// keeps the last picture for repeats. Draining ends the encoder's use.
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

// Everything is set before avcodec_open2, which reads the context fields and the option dictionary
// once; setQuality() later changes only the rate limits and crf.
void VideoEncoder::open()
{
    const Config& config = m_config;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(config.codec));
    m_context = allocateEncoder(codec);
    AVCodecContext* c = m_context.get();
    c->width = config.width;
    c->height = config.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Picture times count in this unit: at 1/90000 and 30 frames a second, successive pictures are
    // 3000 apart.
    c->time_base = config.timeBase;
    c->framerate = config.frameRate;
    c->sample_aspect_ratio = config.sampleAspect;
    if (config.realTime && config.codec == VideoCodec::h264)
        c->gop_size = 1 << 30; // x264's "never": keyframes are asked for by picture
    else if (config.gopSize > 0)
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
    // av_dict_set copies its strings, so the temporary Latin-1 arrays need to last only for the
    // call.
    av_dict_set(&options, "preset", config.preset.toLatin1().constData(), 0);
    if (!config.tune.isEmpty())
        av_dict_set(&options, "tune", config.tune.toLatin1().constData(), 0);
    if (!config.profile.isEmpty())
        av_dict_set(&options, "profile", config.profile.toLatin1().constData(), 0);
    // The first setting present wins: real-time quality, then crf, then a plain bit rate, and crf
    // 23 when none is given.
    if (const auto& first = config.realTime) {
        av_dict_set_int(&options, "crf", first->crf, 0);
        m_crfInUse = first->crf;
        // x264 keeps a budget only when it is opened with one.
        if (first->maxRate > 0) {
            c->rc_max_rate = first->maxRate;
            c->rc_buffer_size = int(std::clamp<int64_t>(first->bufferBits, 1000, INT_MAX));
        }
    } else if (config.crf) {
        av_dict_set_int(&options, "crf", *config.crf, 0);
        m_crfInUse = config.crf;
        if (config.bitRate) {
            c->rc_max_rate = *config.bitRate;
            // The reserve is the rate times its seconds: 4,000,000 bits a second over 1.5 s gives
            // 6,000,000 bits. The product is clamped as a double, before the cast, so a huge value
            // cannot overflow int.
            c->rc_buffer_size = int(std::clamp<double>(double(*config.bitRate) * config.bufferSeconds, 1000, INT_MAX));
        }
    } else if (config.bitRate) {
        c->bit_rate = *config.bitRate;
    } else {
        av_dict_set_int(&options, "crf", 23, 0);
    }
    if (config.codec == VideoCodec::hevc)
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    if (config.codec == VideoCodec::h264 && !config.largeTransforms)
        av_dict_set(&options, "8x8dct", "0", 0);
    const int status = avcodec_open2(c, codec, &options);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed before
    // check() can throw.
    av_dict_free(&options);
    check(status);
}

namespace {

// Limited-range black in every plane of a 4:2:0 picture.
void fillBlack(AVFrame* frame)
{
    // Chroma sizes round up, so an odd last row or column is covered too: 5 luma rows have 3
    // chroma rows.
    const int chromaHeight = (frame->height + 1) / 2;
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + ptrdiff_t(y) * frame->linesize[0], 16, size_t(frame->width));
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < chromaHeight; ++y)
            std::memset(frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], 128, size_t((frame->width + 1) / 2));
    }
}

// Free callback for buffers that wrap the caller's pixels: it does nothing, since the memory stays
// the caller's.
void keepBuffer(void*, uint8_t*) { }

} // namespace

void VideoEncoder::prepareScaler(const ScalerKey& key)
{
    // Pictures of one kind in a row share a converter; any difference in size, format, colours or
    // target builds a new one.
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
        // Half the hardware threads, between 1 and 4: 6 give 3, 16 give 4, and an unknown count,
        // reported as 0, gives 1.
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
    // Source matrix and range come first, then the target's. The last three values are brightness,
    // contrast and saturation in 16.16 fixed point, so 0 and 1 << 16 leave the picture unchanged.
    sws_setColorspaceDetails(sws, sws_getCoefficients(key.colorSpace), key.fullRange, sws_getCoefficients(targetSpace),
        m_context->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    m_scalerKey = key;
}

EncodedPicture VideoEncoder::encode(const AVFrame* frame, const PacketSink& sink, bool keyframe)
{
    // A null frame puts the codec into draining, after which it takes no more pictures; m_drained
    // makes a second drain a no-op.
    if (!frame) {
        if (m_drained)
            return {};
        check(avcodec_send_frame(m_context.get(), nullptr));
        drain(m_context.get(), m_packet.get(), sink);
        m_drained = true;
        return {};
    }
    AVCodecContext* c = m_context.get();
    // A picture of the stream's own layout, size and colours goes in as it is.
    const AVColorSpace frameSpace = colourMatrix(frame->colorspace, frame->width, frame->height);
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    if (frame->format == c->pix_fmt && frame->width == c->width && frame->height == c->height
        && frameSpace == colourMatrix(c->colorspace, c->width, c->height)
        && fullRange == (c->color_range == AVCOL_RANGE_JPEG)) {
        if (!m_config.realTime) {
            m_received = {};
            check(avcodec_send_frame(c, frame));
            receive(sink);
            return m_received;
        }
        // Kept for repeats.
        makeScaled();
        // This copies pixels only, which is why the time is passed on separately.
        check(av_frame_copy(m_scaled.get(), frame));
        return sendConverted(frame->pts, keyframe, sink);
    }
    makeScaled();

    // Composed and grabbed pictures mostly come at the encoder's own size:
    // only the colours change, which our own loop does several times faster.
    const bool packedBgr = frame->format == AV_PIX_FMT_BGRA || frame->format == AV_PIX_FMT_BGR0;
    if (packedBgr && frame->width == c->width && frame->height == c->height && c->pix_fmt == AV_PIX_FMT_YUV420P
        && c->colorspace == AVCOL_SPC_BT709 && c->color_range == AVCOL_RANGE_MPEG) {
        bgraToYuv420(frame->data[0], frame->linesize[0], frame->width, frame->height, m_scaled->data,
            m_scaled->linesize);
        return sendConverted(frame->pts, keyframe, sink);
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
        // The converter writes only the fitted part, so without this the rest would show what the
        // reused buffer held before.
        fillBlack(m_scaled.get());
    }
    prepareScaler(key);

    // The converter takes frames by reference: a picture lent by the caller
    // is wrapped without a copy, and the target is the top-left part of ours.
    FramePtr source = makeFrame();
    FramePtr target = makeFrame();
    // The target shares m_scaled's buffer, so converted pixels land there, while the smaller size
    // set next applies to this reference alone.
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
        // The one-byte size is nominal: pixels are read through the data pointers, and the buffer
        // only makes the frame count as reference-counted. Read-only keeps it from being taken as
        // writable.
        source->buf[0] = av_buffer_create(frame->data[0], 1, keepBuffer, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!source->buf[0])
            throw MediaError::fromCode(AVERROR(ENOMEM));
    }
    check(scaleFrame(m_sws.get(), target.get(), source.get()));
    return sendConverted(frame->pts, keyframe, sink);
}

void VideoEncoder::makeScaled()
{
    const AVCodecContext* c = m_context.get();
    if (!m_scaled) {
        m_scaled = makeFrame();
        m_scaled->format = c->pix_fmt;
        m_scaled->width = c->width;
        m_scaled->height = c->height;
        check(av_frame_get_buffer(m_scaled.get(), 0));
    }
    // The encoder may still hold the previous picture.
    check(av_frame_make_writable(m_scaled.get()));
}

EncodedPicture VideoEncoder::sendConverted(int64_t pts, bool keyframe, const PacketSink& sink)
{
    m_scaled->pts = pts;
    // Set for each picture because the frame is reused: a keyframe request left in place would
    // carry over to the next one.
    m_scaled->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (m_config.realTime)
        m_hasScaled = true;
    // receive() adds to these totals, so they start from zero for each picture.
    m_received = {};
    check(avcodec_send_frame(m_context.get(), m_scaled.get()));
    receive(sink);
    return m_received;
}

void VideoEncoder::setQuality(const PictureQuality& quality)
{
    if (!m_config.realTime)
        throw MediaError::fromCode(AVERROR(EINVAL));
    AVCodecContext* c = m_context.get();
    // A limit is changed only where the encoder was opened with one.
    if (c->rc_max_rate > 0) {
        c->rc_max_rate = std::max<int64_t>(1000, quality.maxRate);
        c->rc_buffer_size = int(std::clamp<int64_t>(quality.bufferBits, 1000, INT_MAX));
    }
    if (quality.crf != m_crfInUse) {
        check(av_opt_set_int(c->priv_data, "crf", quality.crf, 0));
        // Recorded only once the option is accepted, so a failed change is tried again next time.
        m_crfInUse = quality.crf;
    }
}

void VideoEncoder::receive(const PacketSink& sink)
{
    drain(m_context.get(), m_packet.get(), [this, &sink](AVPacket* packet) {
        m_received.bytes += packet->size;
        size_t size = 0;
        // The side data starts with the picture's quality as a little-endian 32-bit number in
        // lambda units; dividing by FF_QP2LAMBDA (118) gives the quantiser, so 2714 reads as 23.
        if (const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size); stats && size >= 4)
            m_received.quantiser = double(AV_RL32(stats)) / FF_QP2LAMBDA;
        sink(packet);
    });
}

EncodedPicture VideoEncoder::repeat(int64_t pts, const PacketSink& sink)
{
    // A repeat needs a picture already sent in real time and an encoder not yet drained.
    if (!m_config.realTime || !m_hasScaled || m_drained)
        throw MediaError::fromCode(AVERROR(EINVAL));
    check(av_frame_make_writable(m_scaled.get()));
    return sendConverted(pts, false, sink);
}

} // namespace orlentis::media::av
