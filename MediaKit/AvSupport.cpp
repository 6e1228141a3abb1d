// FFmpeg glue shared inside the media layer (see AvSupport.h).
#include "AvSupport.h"

#include <QLoggingCategory>
#include <mutex>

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
    case PixelFormat::bgra:
        return AV_PIX_FMT_BGRA;
    // The x formats map to FFmpeg's 0 formats, where the fourth byte is padding and not alpha.
    case PixelFormat::bgrx:
        return AV_PIX_FMT_BGR0;
    case PixelFormat::rgba:
        return AV_PIX_FMT_RGBA;
    case PixelFormat::rgbx:
        return AV_PIX_FMT_RGB0;
    case PixelFormat::yuv420p:
        return AV_PIX_FMT_YUV420P;
    case PixelFormat::nv12:
        return AV_PIX_FMT_NV12;
    case PixelFormat::yuyv422:
        return AV_PIX_FMT_YUYV422;
    }
    // Reached by a value outside the enumeration. With no default case, a compiler can warn when a
    // new format is not handled above.
    return AV_PIX_FMT_NONE;
}

AVColorSpace toAv(ColourMatrix matrix)
{
    switch (matrix) {
    case ColourMatrix::unspecified:
        return AVCOL_SPC_UNSPECIFIED;
    case ColourMatrix::bt601:
        return AVCOL_SPC_SMPTE170M;
    case ColourMatrix::bt709:
        return AVCOL_SPC_BT709;
    case ColourMatrix::bt2020:
        return AVCOL_SPC_BT2020_NCL;
    case ColourMatrix::smpte240m:
        return AVCOL_SPC_SMPTE240M;
    }
    return AVCOL_SPC_UNSPECIFIED;
}

// Several FFmpeg values share one of ours, so a round trip through toAv() can change the tag:
// BT470BG comes back as SMPTE170M, and BT2020_CL as BT2020_NCL.
ColourMatrix fromAv(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return ColourMatrix::bt601;
    case AVCOL_SPC_BT709:
        return ColourMatrix::bt709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return ColourMatrix::bt2020;
    case AVCOL_SPC_SMPTE240M:
        return ColourMatrix::smpte240m;
    default:
        return ColourMatrix::unspecified;
    }
}

AVColorSpace colourMatrix(AVColorSpace named, int width, int height)
{
    if (named != AVCOL_SPC_UNSPECIFIED && named != AVCOL_SPC_RESERVED)
        return named;
    // 720x576 is taken as BT.601, while 1280x720 and 720x577 are taken as BT.709. Either dimension
    // is enough.
    return width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

AVDictionary* localOnly()
{
    AVDictionary* options = nullptr;
    // FFmpeg then refuses other protocols, including those a local file such as a playlist refers
    // to.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    return options;
}

// FFmpeg's own log lines never reach the terminal: what matters to the user
// arrives as the error of the call that failed. The lines can be seen while
// debugging with QT_LOGGING_RULES="orlentis.ffmpeg.debug=true".
Q_LOGGING_CATEGORY(ffmpegLog, "orlentis.ffmpeg", QtInfoMsg)

static void forwardLogLine(void* context, int level, const char* format, va_list arguments)
{
    // FFmpeg's levels rise with detail, so this drops its debug and trace lines. Testing before
    // formatting keeps the usual, disabled case cheap.
    if (level > AV_LOG_VERBOSE || !ffmpegLog().isDebugEnabled())
        return;
    // A longer line is cut to fit. The prefix flag starts at 1 on every call, so each piece of a
    // message gets its prefix.
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    qCDebug(ffmpegLog).noquote() << QString::fromUtf8(line).trimmed();
}

void quietLogging()
{
    // The callback is global to the process. Threads that arrive together wait until it is
    // installed, so none goes on without it.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forwardLogLine); });
}

// The fallback may itself be AV_NOPTS_VALUE, so callers must be ready for a frame without a time.
int64_t framePts(const AVFrame* frame)
{
    return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

// The caller owns the result and releases it with av_channel_layout_uninit(). For frames that give
// no more than a channel count, FFmpeg's default is used: two channels become stereo.
AVChannelLayout frameLayout(const AVFrame* frame)
{
    AVChannelLayout layout {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
    return layout;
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

void drain(AVCodecContext* encoder, AVPacket* packet, const PacketSink& sink)
{
    for (;;) {
        const int status = avcodec_receive_packet(encoder, packet);
        // Both are normal ends: the encoder wants more input, or it has been flushed completely.
        // Other negative codes throw.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        check(status);
        sink(packet);
        // The packet is lent to the sink for the length of the call; a sink that keeps the data
        // must take its own reference, as AudioEncoder::receive() does.
        av_packet_unref(packet);
    }
}

} // namespace orlentis::media::av
