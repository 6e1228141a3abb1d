// MJPEG camera pictures through libavcodec (see MjpegDecoder.h).
#include "MediaKit/MjpegDecoder.h"

#include "FilterGraph.h"

#include <climits>

namespace orlentis::media {

using namespace av;

// Kept from one picture to the next, so that the codec, packet, frame and scaler are reused. A
// null codec means that no decoder could be opened; decode() then returns nothing.
struct MjpegDecoder::State {
    CodecContextPtr codec;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    SwsPtr sws;
};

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

std::optional<Picture> MjpegDecoder::decode(const std::uint8_t* data, std::size_t size)
{
    // A packet's size is an int, hence the upper limit. An empty packet with null data would start
    // draining, after which the decoder takes no more input.
    if (!d->codec || !d->packet || !d->frame || size == 0 || size > std::size_t(INT_MAX))
        return std::nullopt;
    AVPacket* packet = d->packet.get();
    // The packet only borrows the caller's bytes, without a buffer reference; its fields are
    // cleared right after sending so that no pointer to them stays behind.
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = int(size);
    const int sent = avcodec_send_packet(d->codec.get(), packet);
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0 || avcodec_receive_frame(d->codec.get(), d->frame.get()) < 0)
        return std::nullopt;
    const AVFrame* f = d->frame.get();
    // Cameras send 4:2:2 JPEG; the track takes 4:2:0 of even size.
    const int w = f->width & ~1;
    // An odd size is scaled down, not cropped: 641x481 becomes 640x480.
    const int h = f->height & ~1;
    if (w < 2 || h < 2) {
        av_frame_unref(d->frame.get());
        return std::nullopt;
    }
    Picture picture;
    picture.allocate(PixelFormat::yuv420p, w, h);
    const ColourMatrix named = fromAv(f->colorspace);
    // Only a frame marked as MPEG range counts as limited; an unspecified range is taken as full,
    // and an unspecified matrix as BT.601.
    const bool limited = f->color_range == AVCOL_RANGE_MPEG;
    picture.colour = {named == ColourMatrix::unspecified ? ColourMatrix::bt601 : named,
        limited ? ColourRange::limited : ColourRange::full};
    // The call reuses the old context if its parameters still match and frees it otherwise, so
    // ownership is released to it first.
    d->sws.reset(sws_getCachedContext(d->sws.release(), f->width, f->height, AVPixelFormat(f->format), w, h,
        AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!d->sws) {
        av_frame_unref(d->frame.get());
        return std::nullopt;
    }
    // The values are kept in the JPEG's own range.
    const int* table = sws_getCoefficients(toAv(picture.colour.matrix));
    sws_setColorspaceDetails(d->sws.get(), table, limited ? 0 : 1, table, limited ? 0 : 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[4] = {picture.plane(0), picture.plane(1), picture.plane(2), nullptr};
    const int strides[4] = {picture.strides[0], picture.strides[1], picture.strides[2], 0};
    const int lines = av::scale(d->sws.get(), f->data, f->linesize, 0, f->height, planes, strides);
    // Released only now, since the scaler reads the frame's planes.
    av_frame_unref(d->frame.get());
    if (lines <= 0)
        return std::nullopt;
    return picture;
}

} // namespace orlentis::media
