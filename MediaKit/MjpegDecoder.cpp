// MJPEG camera pictures through libavcodec (see MjpegDecoder.h).
#include "MediaKit/MjpegDecoder.h"

#include "FilterGraph.h"

#include <climits>

namespace orlentis::media {

using namespace av;

struct MjpegDecoder::State {
    CodecContextPtr codec;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    SwsPtr sws;
};

FrameView MjpegDecoder::Picture::view() const
{
    return FrameView::planar(PixelFormat::yuv420p, width, height,
        {data.data() + offsets[0], data.data() + offsets[1], data.data() + offsets[2]}, strides);
}

MjpegDecoder::MjpegDecoder()
    : d(std::make_unique<State>())
{
    if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG)) {
        d->codec.reset(avcodec_alloc_context3(codec));
        if (d->codec && avcodec_open2(d->codec.get(), codec, nullptr) < 0)
            d->codec.reset();
    }
}

MjpegDecoder::~MjpegDecoder() = default;

std::optional<MjpegDecoder::Picture> MjpegDecoder::decode(const std::uint8_t* data, std::size_t size)
{
    if (!d->codec || !d->packet || !d->frame || size == 0 || size > std::size_t(INT_MAX))
        return std::nullopt;
    AVPacket* packet = d->packet.get();
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = int(size);
    const int sent = avcodec_send_packet(d->codec.get(), packet);
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0 || avcodec_receive_frame(d->codec.get(), d->frame.get()) < 0)
        return std::nullopt;
    const AVFrame* f = d->frame.get();
    Picture picture;
    // Cameras send 4:2:2 JPEG; the track takes 4:2:0 of even size.
    picture.width = f->width & ~1;
    picture.height = f->height & ~1;
    const int w = picture.width;
    const int h = picture.height;
    if (w < 2 || h < 2) {
        av_frame_unref(d->frame.get());
        return std::nullopt;
    }
    // Rows as swscale writes them whole (see rowStride()).
    const int lumaStride = rowStride(w);
    const int chromaStride = rowStride(w / 2);
    const std::size_t lumaBytes = std::size_t(lumaStride) * std::size_t(h);
    const std::size_t chromaBytes = std::size_t(chromaStride) * std::size_t(h / 2);
    picture.strides = {lumaStride, chromaStride, chromaStride};
    picture.offsets = {0, lumaBytes, lumaBytes + chromaBytes};
    av::sizeForScaling(picture.data, lumaBytes + 2 * chromaBytes);
    d->sws.reset(sws_getCachedContext(d->sws.release(), f->width, f->height, AVPixelFormat(f->format), w, h,
        AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!d->sws) {
        av_frame_unref(d->frame.get());
        return std::nullopt;
    }
    std::uint8_t* planes[4] = {picture.data.data() + picture.offsets[0], picture.data.data() + picture.offsets[1],
        picture.data.data() + picture.offsets[2], nullptr};
    const int strides[4] = {lumaStride, chromaStride, chromaStride, 0};
    const int lines = av::scale(d->sws.get(), f->data, f->linesize, 0, f->height, planes, strides);
    av_frame_unref(d->frame.get());
    if (lines <= 0)
        return std::nullopt;
    return picture;
}

} // namespace orlentis::media
