// Changes the speed of sound without changing its pitch: interleaved float
// samples in, the same sound played `tempo` times as fast out. Uses
// libavfilter's rubberband filter (a phase vocoder, kind to music and clicks)
// and falls back to chained atempo filters when this FFmpeg lacks it. The
// stretcher's own delay is taken out, so output sample i belongs to input
// sample i × tempo.
#pragma once

#include "MediaKit/MediaError.h"

#include <memory>
#include <vector>

namespace orlentis::media {

class TimeStretcher {
public:
    enum class Algorithm { rubberband,
        atempo };

    // rubberband when libavfilter offers it, else atempo; decided once.
    static Algorithm bestAlgorithm();

    // `tempo` between 0.25 and 4 (values outside are clamped). Throws MediaError.
    TimeStretcher(int sampleRate, int channels, double tempo, Algorithm algorithm = bestAlgorithm());
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    double tempo() const;

    // Queues `frames` interleaved sample frames.
    void push(const float* samples, int frames);
    // No more input: what the filter still holds becomes available,
    // followed by a little silence.
    void finish();
    // Takes up to `maxFrames` stretched frames; returns how many.
    int pull(float* out, int maxFrames);
    // Frames ready to pull.
    int available() const;
    bool finished() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
