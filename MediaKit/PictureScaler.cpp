#include "MediaKit/PictureScaler.h"

#include "FilterGraph.h"

namespace orlentis::media {

struct PictureScaler::State {
    av::SwsPtr sws;
    int width = 0, height = 0, targetWidth = 0, targetHeight = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

PictureScaler::PictureScaler()
    : m_state(std::make_unique<State>())
{
}

PictureScaler::~PictureScaler() = default;

Picture PictureScaler::scale(const FrameView& frame, int width, int height)
{
    Picture picture;
    const AVPixelFormat format = av::toAv(frame.format);
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0 || format == AV_PIX_FMT_NONE
        || !frame.planes[0])
        return picture;
    State& s = *m_state;
    if (!s.sws || s.width != frame.width || s.height != frame.height || s.format != format || s.targetWidth != width
        || s.targetHeight != height) {
        s.sws.reset(sws_getContext(frame.width, frame.height, format, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
            nullptr, nullptr, nullptr));
        s.width = frame.width;
        s.height = frame.height;
        s.format = format;
        s.targetWidth = width;
        s.targetHeight = height;
    }
    if (!s.sws)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.stride = width * 4;
    av::sizeForScaling(picture.pixels, size_t(picture.stride) * size_t(height));
    uint8_t* out[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {picture.stride, 0, 0, 0};
    const uint8_t* in[4] = {frame.planes[0], frame.planes[1], frame.planes[2], nullptr};
    const int inStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], 0};
    if (av::scale(s.sws.get(), in, inStrides, 0, frame.height, out, outStrides) <= 0)
        return Picture();
    return picture;
}

} // namespace orlentis::media
