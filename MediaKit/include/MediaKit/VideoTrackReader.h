// Pictures of one video track at any time, for the edit compositor: frameAt(t)
// gives the frame on screen at t (the last one whose presentation time is at
// or before t). Playing and exporting ask for times that mostly move forward,
// so it decodes forward and seeks only when the time lies behind or beyond the
// next keyframe. Seeks are exact with B-frames. Frames come out as BGRA,
// converted by PictureScaler.
#pragma once

#include "MediaKit/MediaError.h"
#include "MediaKit/MediaInfo.h"
#include "MediaKit/MediaTypes.h"

#include <QString>
#include <memory>

namespace orlentis::media {

// A decoded frame shared by reference: the reader hands the same object out
// for every request that falls on it.
using VideoFrameRef = std::shared_ptr<const Picture>;

class VideoTrackReader {
public:
    struct Options {
        // Decoder threads; 0 lets FFmpeg choose. Frame threads raise
        // throughput (export) at the cost of a longer start after each seek.
        int threads = 1;
        bool frameThreads = false;
    };

    // Opens the first video stream of a local file. Throws MediaError.
    explicit VideoTrackReader(const QString& path);
    VideoTrackReader(const QString& path, Options options);
    ~VideoTrackReader();
    VideoTrackReader(const VideoTrackReader&) = delete;
    VideoTrackReader& operator=(const VideoTrackReader&) = delete;

    const MediaInfo& info() const;

    // The frame shown at `seconds` (times count from the file's first frame):
    // the last frame with a presentation time at or before it. Nothing before
    // the first frame; after the last frame, the last frame (the picture holds
    // to the end of the recording). Throws MediaError when the file cannot be
    // decoded at all. Not thread-safe: one reader per thread.
    VideoFrameRef frameAt(double seconds);

    // Seeks made so far (for tests and benchmarks of the access pattern).
    int seekCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
