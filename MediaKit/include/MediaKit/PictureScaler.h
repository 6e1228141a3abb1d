// The one conversion of pictures to BGRA in the media layer, with scaling:
// the readers' decoded frames, the camera preview's captured pictures and the
// GIF writer's pictures all go through it. It writes every column of every
// row at any width (into a Picture, laid out as it needs), and reads YUV with
// the matrix and range the picture names, or else the matrix its size
// implies (the rule every reader and writer here shares). The converter is
// kept while the pictures keep their size, layout and colours.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <memory>

struct AVFrame;

namespace orlentis::media {

class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // `frame` as BGRA of `width` × `height` (stretched: the caller picks a
    // size of the frame's aspect). An empty picture when it cannot convert.
    Picture scale(const FrameView& frame, int width, int height);

    // A decoded frame (of any of FFmpeg's layouts) into `into`, laid out anew
    // for `width` × `height` (0: the frame's own), keeping its buffer when it
    // is large enough; `into.time` is left alone. Throws MediaError.
    void scale(const AVFrame* frame, int width, int height, Picture& into);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orlentis::media
