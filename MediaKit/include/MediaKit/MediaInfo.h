// What a movie file holds, as read from its headers: duration, the first
// video stream (size, display transform, rate, codec) and the first sound
// stream. Read by the reader and the transcoder before any decoding.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace orlentis::media {

struct VideoStreamInfo {
    int width = 0; // stored picture size in pixels
    int height = 0;
    // The 2x2 display transform: x' = a·x + c·y, y' = b·x + d·y (a, b, c, d).
    std::array<double, 4> transform {1, 0, 0, 1};
    double frameRate = 0; // average, 0 when unknown
    QString codec; // FFmpeg's codec name ("h264", "hevc", …)
    QString tag; // the container's four-character code ("avc1", "hvc1", …), empty if none
    // The stream's own time range in the file, in seconds of its timestamps:
    // the first frame's time and the length (0 when unknown).
    double start = 0;
    double duration = 0;
    // The file is a single picture (a PNG or JPEG, whatever its name says),
    // which FFmpeg reads as a one-frame video.
    bool isStillImage = false;

    // Clockwise display rotation in degrees, 0…359.
    int rotation() const;
    // The size as displayed: the transform applied to the stored size, in
    // absolute values.
    double displayedWidth() const;
    double displayedHeight() const;
    // The longer of the two displayed sides.
    double longestSide() const;
};

struct AudioStreamInfo {
    int sampleRate = 0;
    int channels = 0;
    QString codec;
    // As for pictures: the first sample's time and the length, in seconds.
    double start = 0;
    double duration = 0;
};

struct MediaInfo {
    double duration = 0; // seconds, 0 when unknown
    double start = 0; // the file's first time (of any stream), seconds
    std::optional<VideoStreamInfo> video;
    std::optional<AudioStreamInfo> audio;
    // The file ends inside a fragment (a recording cut short, a copy that
    // stopped): everything above describes the whole fragments before it,
    // which are all that can be read.
    bool truncated = false;
};

} // namespace orlentis::media
