// Writes one track of a recording (screen, system sound, microphone, camera)
// to its own fragmented QuickTime movie in the bundle. Samples arrive from a
// capture thread and are handed to the track's own serial queue through a
// backlog bounded by how long its oldest sample has waited and by memory:
// capture never waits, a writer that has fallen behind drops the sample,
// counts it and tells of the stretch it lost. Pauses are cut out on the way
// in, the file starts at its first usable sample, fragments reach the file
// whenever the session cuts them, and finish() ends it at the session's
// common end time, nothing of it later.
#pragma once

#include "MediaKit/MediaTypes.h"
#include "RecorderKit/MediaSample.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/ScreenTrackPolicy.h"
#include "OrlentisCore/SerialQueue.h"

#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace orlentis {

// What a track writer writes its samples into: the movie file. An adapter
// over the media layer's movie writer in a recording; tests may stand in a
// slow one.
class TrackOutput {
public:
    struct Video {
        media::VideoCodec codec = media::VideoCodec::h264;
        int width = 0;
        int height = 0;
        int fps = 30;
        // The colours of the track's YUV: those of a camera's first picture,
        // so that its pictures go in unconverted; BT.709 limited range for
        // a screen's RGB.
        media::ColourDescription colour {media::ColourMatrix::bt709, media::ColourRange::limited};
        // How the encoder is opened, as the track's policy has it.
        ScreenTrackPolicy::Encoder encoder;
    };
    struct Audio {
        int sampleRate = 48000;
        int channels = 2;
    };

    virtual ~TrackOutput();
    virtual void start() = 0; // throws the media layer's error
    // A picture at `seconds`, encoded at `quality`, a keyframe where asked.
    // `duration`: how long it shows when it is the track's last picture
    // (absent: one frame at the track's rate). What the encoder made of it,
    // or nothing when it was refused (not later than the one before).
    virtual std::optional<media::EncodedPicture> appendVideo(const media::FrameView& frame, double seconds,
        std::optional<double> duration, const media::PictureQuality& quality, bool keyframe)
        = 0;
    // The last picture again from `seconds` on (`duration` as above), the
    // screen resting: the encoder sharpens what it kept coarse of it.
    // What the encoder made of it, or nothing where the output does not
    // repeat pictures (a stand-in) or refused the time.
    virtual std::optional<media::EncodedPicture> repeatVideo(double seconds, std::optional<double> duration,
        const media::PictureQuality& quality);
    // The last picture shows until `seconds`, the end of the track, without
    // another picture. False where the output cannot (any more).
    virtual bool lastUntil(double seconds);
    // Sound at `seconds`; the time between the sound before and it is
    // silence (see media::MovieWriter::appendAudio()).
    virtual void appendAudio(const float* samples, int frameCount, double seconds) = 0;
    // `frameCount` frames of silence from `seconds` on.
    virtual void appendSilence(double seconds, int64_t frameCount) = 0;
    // Writes what was appended so far through to the file as a fragment.
    virtual void cutFragment() { }
    virtual void finish() = 0;

    using Factory = std::function<std::unique_ptr<TrackOutput>(const QString& path, const std::optional<Video>&,
        const std::optional<Audio>&)>;
    // A fragmented QuickTime movie through the media layer's movie writer,
    // tuned for real time: one stream throughout, each picture at the
    // quality its policy asks for, weighed as one frame; a picture of
    // another size (a resized window) is fitted into the track's.
    static Factory movie();
};

class TrackWriter {
public:
    struct Kind {
        enum class Type { video,
            audio };
        Type type = Type::audio;
        media::VideoCodec codec = media::VideoCodec::h264;
        double bitsPerPixel = 0;
        int fps = 0;

        static Kind video(media::VideoCodec codec, double bitsPerPixel, int fps) { return {Type::video, codec, bitsPerPixel, fps}; }
        static Kind audio() { return {}; }
    };

    struct Summary {
        QString name;
        bool started = false;
        int64_t appended = 0;
        int64_t dropped = 0;
        std::optional<QString> error;
    };

    // A writer has fallen behind, and new samples are dropped, once the
    // oldest sample still waiting for it was handed over this long ago (the
    // file's opening aside), or the waiting samples take this much memory.
    // A source that delivers seconds of sound at once hands over a burst that
    // the writer writes in moments: how much media waits says nothing about
    // keeping up, how long it waits does. Pictures get a second (a busy
    // machine catches up on a second; more would only delay the loss and
    // take the memory); sound, ten seconds of which take 4 MB, gets as long
    // to ride out a stall of the machine.
    static constexpr double backlogSeconds = 1.0;
    static constexpr double soundBacklogSeconds = 10.0;
    static constexpr int64_t backlogBytes = int64_t(320) << 20;
    // Pictures of `frameBytes` each that a steady source at `fps` hands over
    // within the backlog (at least one).
    static int64_t backlogFrames(int64_t frameBytes, int fps);
    // At most this much of any track is lost when the process dies: the
    // longest fragment a track writes by itself.
    static constexpr double fragmentSeconds = 2.0;
    // Seconds between the fragments every track of a session cuts at once:
    // early enough that what a track still holds when a fragment is cut (the
    // sound server's last block, the two frames the AAC encoder looks ahead,
    // what waits in the queue, a late timer) is in the file by the
    // fragmentSeconds mark.
    static constexpr double cutSeconds = 1.8;

    // `backlog` > 0 bounds the waiting samples by count instead.
    TrackWriter(QString name, QString url, Kind kind, TrackOutput::Factory output = TrackOutput::movie(),
        int backlog = 0);
    ~TrackWriter();

    const QString& name() const { return m_name; }
    const QString& url() const { return m_url; }
    const Kind& kind() const { return m_kind; }
    SerialQueue& queue() { return m_queue; }

    // Set before capture starts. Called once, on the track's queue, with the
    // track name and the host-clock time (less pauses) of the first sample.
    std::function<void(const QString& track, double hostStart)> onFirstSample;
    // Set before capture starts. Called once, on the track's queue, when the
    // track stops writing on a failure while recording (a full disk, a file
    // that cannot be created), with that failure.
    std::function<void(const QString& track, std::exception_ptr error)> onFailure;
    // Media dropped on the way to the file, one stretch at a time: drops
    // less than `lossMergeSeconds` apart make one stretch. Times are host
    // seconds less pauses.
    struct Loss {
        double from = 0; // the first dropped sample's time
        double to = 0; // the end of the last one
        int64_t samples = 0;
        double seconds = 0; // the length of the media dropped
    };
    static constexpr double lossMergeSeconds = 1.0;
    // Set before capture starts. Called from the thread that dropped the
    // stretch's last sample once the stretch is over (a later sample is
    // written, or the track finishes).
    std::function<void(const QString& track, const Loss& loss)> onLoss;
    std::shared_ptr<PauseClock> pauseClock;

    // From any thread; never waits. False when the writer had fallen
    // behind and dropped the sample: a source that sends only changes sends
    // what it shows again, or the track would keep the picture before.
    bool append(const MediaSample& sample);
    // From any thread: what was appended so far reaches the file, on the queue.
    void cutFragment();
    // From any thread, at the stop, before the capture sources stop: nothing
    // from `endTime` (host seconds less pauses) on is written, and sound that
    // runs past it is cut there, however late the sources stop.
    void endAt(double endTime);
    // Ends the file at `endTime` (host seconds less pauses): the last picture
    // lasts, or silence runs, to it when it is later than the last sample.
    // Waits for the queue; call it off the main thread.
    Summary finish(std::optional<double> endTime);

    // The average bit rate of a video track: bits per pixel × pixels × fps.
    static int64_t averageBitRate(double bitsPerPixel, int width, int height, int fps);
    // Mono stays mono; anything wider becomes stereo.
    static int outputChannels(int sourceChannels);

private:
    // Appends a sample as it is: nothing of it when it starts inside a pause.
    // False when it was dropped.
    bool appendWhole(const MediaSample& sample);
    void write(const MediaSample& sample);
    void setUp(const MediaSample& first);
    // Asks the picture policy what the resting picture `serial` does next
    // (see ScreenTrackPolicy::rest()); `delay` seconds from now.
    void refineLater(int64_t serial, double delay);
    void refine(int64_t serial);
    // Repeats the resting picture while the policy answers so at once, the
    // oldest new picture waiting being `next`; when to ask again, if ever.
    std::optional<double> rest(std::optional<double> next);
    // The recording's clock now (the host's less pauses), and whether it is
    // paused.
    std::pair<double, bool> recordingNow() const;
    // The time of the oldest new picture waiting to be written, if any.
    std::optional<double> nextPicture();
    // The stop, once it is known.
    std::optional<double> knownEnd() const;
    // Hands `picture` of the policy to the output: the resting one again
    // where it is a repeat. False where the output refused it.
    bool writePicture(const ScreenTrackPolicy::Picture& picture, const media::FrameView* frame);
    void extendTo(double endTime);
    // The track stops here; run inside the handler of `error`.
    void fail(const std::exception& error);
    Summary summary() const;
    // Counts a sample that will not reach the file, in its stretch.
    void drop(const MediaSample& sample);
    // The stretch of drops ends (when there is one, and, with `before`,
    // when it ended more than lossMergeSeconds before that time).
    void endLoss(std::optional<double> before = std::nullopt);

    QString m_name;
    QString m_url;
    Kind m_kind;
    TrackOutput::Factory m_factory;
    int m_backlog;
    SerialQueue m_queue;

    // On the queue only.
    std::unique_ptr<TrackOutput> m_writer;
    std::optional<QString> m_failure;
    double m_startTime = 0;
    std::optional<double> m_lastTime;
    std::optional<double> m_lastVideoTime;
    std::shared_ptr<const CapturedPicture> m_lastPicture;
    std::optional<ScreenTrackPolicy> m_policy; // a picture track's, once set up
    int64_t m_pictureSerial = 0; // counts new pictures written
    int m_channels = 0;
    int m_sampleRate = 0;
    int64_t m_appended = 0;

    // Shared with the capture threads.
    std::atomic<bool> m_finished {false};
    std::atomic<bool> m_failed {false};
    std::atomic<double> m_endTime {MediaSample::invalidTime};
    std::atomic<int64_t> m_dropped {0};
    std::mutex m_backlogMutex;
    // When each waiting sample was handed over (host clock), oldest first,
    // and the bytes they hold.
    std::deque<double> m_handedOver;
    int64_t m_pendingBytes = 0;
    std::deque<double> m_waitingPictures; // the times of the pictures waiting, oldest first
    std::optional<Loss> m_loss; // the stretch of drops going on
};

} // namespace orlentis
