// Converting a captured picture of any layout (camera YUV, grabs) into a
// BGRA picture of another size, for previews shown while nothing records.
// The converter is kept while the pictures keep their size and layout.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <memory>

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

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace orlentis::media
