// Decodes the pictures of a camera's MJPEG stream, one JPEG at a time, into
// planar 4:2:0 (what the camera track is encoded from). The decoder and its
// converter are kept between pictures.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis::media {

class MjpegDecoder {
public:
    // A decoded picture in one buffer: Y, then U, then V, each plane at its
    // offset with its stride.
    struct Picture {
        int width = 0; // even
        int height = 0; // even
        std::vector<std::uint8_t> data;
        std::array<std::size_t, 3> offsets {};
        std::array<int, 3> strides {};

        FrameView view() const;
    };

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
