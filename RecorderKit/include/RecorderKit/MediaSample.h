// One captured sample on its way from a capture source to its track writer:
// a picture or a chunk of sound with its times in host-clock seconds. The
// payload is shared, so retiming a sample copies only its times.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <cmath>
#include <limits>
#include <memory>

namespace orlentis {

// What a capture source hands over is the media layer's own: a picture
// (owned, or lent by the source) or interleaved 32-bit float sound.
using CapturedPicture = media::Picture;
using CapturedSound = media::SoundBuffer;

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
