// Writes a QuickTime or MP4 movie from raw pictures and samples as they come:
// one H.264 or HEVC video stream and/or one AAC audio stream, each with
// presentation times in seconds. The one way a movie file is written: the
// capture engine's track files (fragmented, tuned for real time) and the
// exporters' finished movies (quality, profile, index at the front).
// Pictures are converted to 4:2:0 of the video's colours (BT.709 limited
// range unless told otherwise) and tagged so, each read with the colours it
// carries; HEVC is tagged "hvc1".
#pragma once

#include "MediaKit/MediaError.h"
#include "MediaKit/MediaTypes.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace orlentis::media {

class MovieWriter {
public:
    struct VideoSettings {
        VideoCodec codec = VideoCodec::h264;
        int width = 0; // of the encoded picture; frames of another size are scaled
        int height = 0;
        int timeScale = 90000; // clock ticks per second of the track
        double frameRate = 30; // nominal rate: guides rate control and keyframe spacing
        QString preset = QStringLiteral("veryfast"); // encoder speed ("ultrafast" … "veryslow")
        // H.264's 8×8 transforms beside the 4×4 ones; a fast preset picks
        // them for text where the 4×4 ones keep it in fewer bytes.
        bool largeTransforms = true;
        QString profile; // the encoder's profile ("high", "main"); empty: high for H.264, the encoder's own for HEVC
        std::optional<int> crf; // constant quality; used when set
        // Real time with crf: the constant quality of a new picture, when it
        // differs from crf; the repeats of a resting picture sharpen it at
        // crf's.
        std::optional<int> changeCrf;
        // Without crf: the average bits per second. With crf: the most they
        // may take a second on average (a second's worth in reserve;
        // realTimeReserveSeconds' worth for a real-time track, and
        // realTimeStartSeconds' for its first picture), where the quality
        // gives way. Neither: crf 23.
        std::optional<qint64> bitRate;
        double keyframeInterval = 2; // seconds between forced keyframes
        int threads = 0; // encoder threads; 0 lets the encoder decide (real time: realTimeThreads())
        int rotation = 0; // clockwise display rotation in degrees, stored as metadata
        // Pictures arriving live, each at its own time (a screen gives one
        // when it changes), and repeats of the last one while it rests
        // (repeatVideo()): each reaches the file as soon as the next is
        // given, or at a fragment cut.
        // Constant quality weighs each as one frame at the nominal rate,
        // however long it shows; the bit rate is spent over their own times,
        // pictures at most frameRate a second. One stream throughout, a
        // keyframe at least every
        // keyframeInterval × frameRate pictures, on a new picture rather than
        // on a repeat where it can be. Conversion favours speed.
        bool realTime = false;
        // Threads converting a picture of another size or layout; 0 chooses
        // by its size and the cores.
        int conversionThreads = 0;
        PictureFit fit = PictureFit::stretch;
        // The colours the video is written in: a camera's track keeps its
        // pictures' own, so that they go in unconverted. An unspecified
        // matrix is the one the size implies.
        ColourDescription colour {ColourMatrix::bt709, ColourRange::limited};
    };

    // The budget's reserve a real-time track's first picture finds, in
    // seconds: the first keyframe of a detailed screen takes more than a
    // second's worth, and is seen until the screen changes.
    static constexpr double realTimeStartSeconds = 4;
    // The budget's reserve of a real-time track, in seconds: a screen that
    // rests after a change that spent the budget is sharpened from what the
    // pictures of the change kept aside in it.
    static constexpr double realTimeReserveSeconds = 3;
    // Encoder threads of a real-time track, each encoding a slice of every
    // picture: one for each realTimePixelsPerThread a second of its size
    // and rate, at most realTimeMostThreads. A thread more than a picture
    // needs costs more than it saves; the count follows from the track
    // alone, so a recording is the same whatever the machine's cores.
    static constexpr double realTimePixelsPerThread = 32e6;
    static constexpr int realTimeMostThreads = 4;
    static int realTimeThreads(int width, int height, double frameRate);

    struct AudioSettings {
        int sampleRate = 48000;
        int channels = 2;
        SampleFormat input = SampleFormat::float32;
        qint64 bitRate = 160000;
    };

    struct Options {
        Container container = Container::mov;
        // A movie in self-contained fragments, each written through to the
        // file as soon as it is cut: a recording whose process dies stays
        // readable up to its last fragment (the file is empty until the
        // first cut, which also writes the index). Every sample keeps its
        // own time, whatever the cuts and the gaps between samples.
        bool fragmented = false;
        // Media seconds per fragment; 0 cuts only where cutFragment() is called.
        double fragmentSeconds = 1;
        // The index at the front of the file, for playback while downloading.
        bool fastStart = false;
    };

    explicit MovieWriter(QString path);
    MovieWriter(QString path, Options options);
    // Without finish() the file is closed as it stands (complete up to its
    // last fragment when fragmented, otherwise unreadable).
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Before start(): at most one of each.
    void addVideo(const VideoSettings& settings);
    void addAudio(const AudioSettings& settings);

    // Opens the encoders and the file and writes the header. Throws MediaError.
    void start();

    // Encodes one picture shown from `seconds` on. A picture whose time is not
    // later than the previous one's (in track ticks) is dropped: returns false.
    // `duration` is how long it shows should it stay the last picture (the
    // end of the track, or of a fragment cut after it); absent: one frame at
    // the nominal rate.
    bool appendVideo(const FrameView& frame, double seconds, std::optional<double> duration = std::nullopt);

    // Encodes `frameCount` interleaved sample frames whose first is at
    // `seconds`, to the nearest frame: the time between the end of the
    // samples before and them is silence, however short or long. Samples
    // that would start before that end follow it: none is dropped, and none
    // goes before another. Where a break is closed up or filled is the
    // caller's to say, with the times it gives.
    void appendAudio(const void* samples, int frameCount, double seconds);
    // `frameCount` frames of silence from `seconds` on, placed as by
    // appendAudio(). Silence (this, and that of a break) is encoded a second
    // at a time, and past its first few frames each further one is the
    // packet of a silent frame again: hours of it take no more memory than
    // a second, and moments.
    void appendSilence(double seconds, int64_t frameCount);

    // Real time: the last picture again, from `seconds` on (`duration` as
    // for appendVideo()), as when the screen rests: the encoder sharpens
    // what it kept coarse of it within the budget. Returns whether it still
    // sharpened it (false once nothing is left to sharpen), or nothing when
    // `seconds` is not later than the last picture. Throws MediaError.
    std::optional<bool> repeatVideo(double seconds, std::optional<double> duration = std::nullopt);

    // Real time: the last picture shows until `seconds` (the end of the
    // track) without another picture. False where it is too late for that
    // (the picture went out with a fragment cut after it) or `seconds` is
    // not later than it. Throws MediaError.
    bool lastUntil(double seconds);

    // Fragmented: ends the current fragment here and writes it to the file,
    // for a caller that keeps several files on one cadence. Throws MediaError.
    void cutFragment();

    // Drains the encoders, writes the index and closes the file. Throws MediaError.
    void finish();

    // Seconds written so far (the end of the longest stream).
    double duration() const;
    const QString& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
