// Decodes the pictures of a camera's MJPEG stream, one JPEG at a time, into
// planar 4:2:0 of even size (what the camera track is encoded from), keeping
// the JPEG's colours: full range, and the matrix the JPEG names or else
// BT.601, as JPEG's own format has it. The decoder and its converter are
// kept between pictures.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace orlentis::media {

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // Absent when the bytes do not decode to a picture (a camera's damaged
    // frame is skipped, not fatal).
    std::optional<Picture> decode(const std::uint8_t* data, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace orlentis::media
