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

// A real-time picture's encoding, chosen picture by picture by whoever
// paces the track: constant quality, within a budget (x264's VBV) of at most
// `maxRate` bits a second over a reserve of `bufferBits`; no budget where
// `maxRate` is 0. x264 takes whole kilobits.
struct PictureQuality {
    int crf = 23;
    int64_t maxRate = 0;
    int64_t bufferBits = 0;
    bool operator==(const PictureQuality&) const = default;
};

// What the encoder made of a picture: the bytes of its packet and the
// quantiser it was encoded at (the mean over its macroblocks).
struct EncodedPicture {
    int64_t bytes = 0;
    double quantiser = 0;
};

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
        // Without crf: the average bits per second. With crf: the most they
        // may take a second on average (a second's worth in reserve), where
        // the quality gives way. Neither: crf 23.
        std::optional<qint64> bitRate;
        double keyframeInterval = 2; // seconds between forced keyframes
        int threads = 0; // encoder threads; 0 lets the encoder decide
        int rotation = 0; // clockwise display rotation in degrees, stored as metadata
        // Pictures arriving live, each at its own time (a screen gives one
        // when it changes), and repeats of the last one while it rests
        // (repeatVideo()): each reaches the file as soon as the next is
        // given, or at a fragment cut. One stream throughout; each picture
        // comes with its own quality and budget and, where it is to be one,
        // as a keyframe (see appendVideo()); this is the first picture's
        // (crf, bitRate and keyframeInterval are not used). Constant quality
        // weighs each as one frame at the nominal rate, however long it
        // shows. Conversion favours speed.
        std::optional<PictureQuality> realTime;
        // Threads converting a picture of another size or layout; 0 chooses
        // by its size and the cores.
        int conversionThreads = 0;
        PictureFit fit = PictureFit::stretch;
        // The colours the video is written in: a camera's track keeps its
        // pictures' own, so that they go in unconverted. An unspecified
        // matrix is the one the size implies.
        ColourDescription colour {ColourMatrix::bt709, ColourRange::limited};
    };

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
    // Should encoding fail, the writer is as before the call. Real time: at
    // the quality the encoder was last told, no keyframe but the first.
    bool appendVideo(const FrameView& frame, double seconds, std::optional<double> duration = std::nullopt);
    // Real time: the same, the picture encoded at `quality` (which the
    // encoder keeps until told another), as a keyframe where `keyframe`.
    // Returns what the encoder made of it, or nothing where it was dropped.
    std::optional<EncodedPicture> appendVideo(const FrameView& frame, double seconds, std::optional<double> duration,
        const PictureQuality& quality, bool keyframe);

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
    // for appendVideo()), at `quality`, as when the screen rests: the
    // encoder sharpens what it kept coarse of it within the budget. Returns
    // what the encoder made of it, or nothing when `seconds` is not later
    // than the last picture. Throws MediaError.
    std::optional<EncodedPicture> repeatVideo(double seconds, std::optional<double> duration, const PictureQuality& quality);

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
