// Plain values passed across the media layer: pictures (Picture.h), sample
// layouts and sound, codecs and containers.
#pragma once

#include "MediaKit/Picture.h"

#include <QSize>
#include <QString>
#include <vector>

namespace orlentis::media {

// Interleaved samples handed to a writer.
enum class SampleFormat { float32,
    int16 };

// Sound as interleaved floats: decoded, with the time of its first sample,
// or captured, travelling with its times beside it.
struct SoundBuffer {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
    double time = 0;

    int frameCount() const { return channels > 0 ? int(samples.size()) / channels : 0; }
};

// How a writer puts a picture of another size into its own: `stretch` fills
// it whole; `inside` keeps the picture's proportions, never enlarges it and
// sets it at the top-left corner on black (a recorded window that was
// resized keeps its place under the recorded pointer).
enum class PictureFit { stretch,
    inside };
// The size a picture takes in a frame of another size under `inside`: its
// own when it fits, else shrunk to fit with its proportions (whole pixels,
// at least one each way).
QSize insideSize(QSize picture, QSize frame);

enum class VideoCodec { h264,
    hevc };
enum class Container { mov,
    mp4 };

// FFmpeg's name of the container's muxer ("mov", "mp4").
QString muxerName(Container container);
// Whether this build can encode `codec` and the container can carry it.
bool canWrite(Container container, VideoCodec codec);

} // namespace orlentis::media
