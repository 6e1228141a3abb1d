// Media time of the edited timeline: whole counts of 1/600 s, so that segment
// bounds, offsets and fades add up exactly however long the recording is.
#pragma once

#include <cmath>
#include <cstdint>

namespace orlentis {

using Ticks = std::int64_t;

namespace ticks {

inline constexpr Ticks perSecond = 600;
// Sound is rendered at 48 kHz: one tick is exactly 80 samples.
inline constexpr int sampleRate = 48000;
inline constexpr int samplesPerTick = sampleRate / perSecond;

// Rounded half away from zero, as media times made from seconds are.
inline Ticks fromSeconds(double seconds)
{
    return Ticks(std::llround(seconds * double(perSecond)));
}

inline double toSeconds(Ticks t)
{
    return double(t) / double(perSecond);
}

inline std::int64_t toSamples(Ticks t)
{
    return t * samplesPerTick;
}

} // namespace ticks

// A stretch of media time; empty when its duration is not above zero.
struct TickRange {
    Ticks start = 0;
    Ticks duration = 0;

    Ticks end() const { return start + duration; }
    bool isEmpty() const { return duration <= 0; }
    bool contains(Ticks t) const { return t >= start && t < end(); }
    bool operator==(const TickRange&) const = default;

    static TickRange fromBounds(Ticks start, Ticks end) { return {start, end - start}; }
};

} // namespace orlentis
