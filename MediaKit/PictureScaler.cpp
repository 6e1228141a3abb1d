// The one conversion to BGRA (see PictureScaler.h).
#include "MediaKit/PictureScaler.h"

#include "FilterGraph.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace orlentis::media {

using namespace av;

namespace {

// A picture as swscale reads it.
struct Source {
    const uint8_t* const* planes = nullptr;
    const int* strides = nullptr;
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    bool fullRange = false;
};

} // namespace

struct PictureScaler::State {
    // What the converter was made for; another picture makes a new one.
    struct Key {
        int width = 0, height = 0, format = AV_PIX_FMT_NONE, targetWidth = 0, targetHeight = 0, space = -1;
        bool fullRange = false;
        bool operator==(const Key&) const = default;
    };
    SwsPtr sws;
    Key key;

    // `source` into `target`, laid out anew as BGRA of width × height.
    void convert(const Source& source, int width, int height, Picture& target)
    {
        if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0 || source.format == AV_PIX_FMT_NONE
            || !source.planes[0])
            throw MediaError::fromCode(AVERROR(EINVAL));
        const Key wanted {source.width, source.height, source.format, width, height,
            colourMatrix(source.space, source.width, source.height), source.fullRange};
        if (!sws || wanted != key) {
            // Bicubic where the size changes; at the same size the filter
            // only upsamples chroma, where bilinear is as good and cheaper.
            int flags = width == source.width && height == source.height ? SWS_BILINEAR : SWS_BICUBIC;
            // An RGB picture has colour in every pixel: scaled through
            // halved chroma, the last pixel of an odd side took a wrong hue.
            const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(source.format);
            if (layout && (layout->flags & AV_PIX_FMT_FLAG_RGB))
                flags |= SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT;
            sws.reset(sws_getContext(source.width, source.height, source.format, width, height, AV_PIX_FMT_BGRA,
                flags, nullptr, nullptr, nullptr));
            if (!sws)
                throw MediaError::fromCode(AVERROR(EINVAL));
            // swscale assumes BT.601 when told nothing.
            const int* table = sws_getCoefficients(wanted.space);
            sws_setColorspaceDetails(sws.get(), table, wanted.fullRange ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
            key = wanted;
        }
        target.allocate(PixelFormat::bgra, width, height);
        uint8_t* planes[4] = {target.plane(0), nullptr, nullptr, nullptr};
        const int strides[4] = {target.strides[0], 0, 0, 0};
        if (av::scale(sws.get(), source.planes, source.strides, 0, source.height, planes, strides) <= 0)
            throw MediaError::fromCode(AVERROR(EINVAL));
    }
};

PictureScaler::PictureScaler()
    : m_state(std::make_unique<State>())
{
}

PictureScaler::~PictureScaler() = default;

Picture PictureScaler::scale(const FrameView& frame, int width, int height)
{
    Picture picture;
    if (width <= 0 || height <= 0)
        return picture;
    const uint8_t* const planes[4] = {frame.planes[0], frame.planes[1], frame.planes[2], nullptr};
    const int strides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], 0};
    Source source;
    source.planes = planes;
    source.strides = strides;
    source.width = frame.width;
    source.height = frame.height;
    source.format = toAv(frame.format);
    source.space = toAv(frame.colour.matrix);
    source.fullRange = frame.colour.range == ColourRange::full;
    try {
        m_state->convert(source, width, height, picture);
    } catch (const MediaError&) {
        return Picture(); // a camera's odd picture is skipped, as documented
    }
    return picture;
}

void PictureScaler::scale(const AVFrame* frame, int width, int height, Picture& into)
{
    Source source;
    source.planes = frame->data;
    source.strides = frame->linesize;
    source.width = frame->width;
    source.height = frame->height;
    source.format = AVPixelFormat(frame->format);
    source.space = frame->colorspace;
    source.fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    m_state->convert(source, width > 0 ? width : frame->width, height > 0 ? height : frame->height, into);
}

} // namespace orlentis::media
