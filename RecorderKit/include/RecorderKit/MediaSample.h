// One captured sample on its way from a capture source to its track writer:
// a picture or a chunk of sound with its times in host-clock seconds. The
// payload is shared, so retiming a sample copies only its times.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

// A picture: one to three planes in one buffer, either owned (`data`) or
// lent by a capture source (`external`, valid while `lender` lives: a grab
// buffer goes back to its pool when the last sample holding it is gone).
struct CapturedPicture {
    media::PixelFormat format = media::PixelFormat::bgra;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    const uint8_t* external = nullptr;
    std::shared_ptr<void> lender;
    std::array<size_t, 3> offsets {};
    std::array<int, 3> strides {};

    const uint8_t* bytes() const { return external ? external : data.data(); }

    media::FrameView view() const
    {
        media::FrameView v;
        v.format = format;
        v.width = width;
        v.height = height;
        for (size_t i = 0; i < 3; ++i) {
            v.planes[i] = strides[i] > 0 ? bytes() + offsets[i] : nullptr;
            v.strides[i] = strides[i];
        }
        return v;
    }
};

// Interleaved 32-bit float sound.
struct CapturedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;

    int frameCount() const { return channels > 0 ? int(samples.size() / size_t(channels)) : 0; }
};

struct MediaSample {
    static constexpr double invalidTime = std::numeric_limits<double>::quiet_NaN();

    double presentationTime = invalidTime; // host-clock seconds
    double decodeTime = invalidTime; // invalid for captured media
    double duration = invalidTime;
    std::shared_ptr<const CapturedPicture> picture;
    std::shared_ptr<const CapturedSound> sound;

    static bool isValidTime(double t) { return std::isfinite(t); }
    // A sample that carries something to write.
    bool isValid() const { return (picture && picture->width > 0 && picture->height > 0) || (sound && sound->frameCount() > 0); }
    // The "format description": what kind of media, its size or layout.
    bool hasFormat() const { return picture || sound; }
    double endTime() const { return presentationTime + (isValidTime(duration) ? duration : 0.0); }

    static MediaSample video(std::shared_ptr<const CapturedPicture> picture, double time, double duration)
    {
        MediaSample s;
        s.picture = std::move(picture);
        s.presentationTime = time;
        s.duration = duration;
        return s;
    }
    static MediaSample audio(std::shared_ptr<const CapturedSound> sound, double time)
    {
        MediaSample s;
        s.presentationTime = time;
        if (sound && sound->sampleRate > 0)
            s.duration = double(sound->frameCount()) / sound->sampleRate;
        s.sound = std::move(sound);
        return s;
    }
};

} // namespace orlentis
