// What a recording's picture track does over time, in one place: the quality
// of a change and of a rest, the budget and the reserve it keeps, when the
// resting picture is encoded again to sharpen it and when that stops, where
// the keyframes go, how the encoder is opened. It hears of events (a new
// picture, the clock while the picture rests, what the encoder made of the
// last picture, the stop), each with its time, and answers with what to
// encode, where and how, or when to ask again; it reads no clock and no
// queue, so the same events always give the same answers.
//
// Times are seconds of the recording's clock (the host's, less pauses): a
// picture's own time, and `now`, when the track's writer hears of it. The
// budget is the bits a second of the track's size and rate; x264 keeps it
// as a reserve (its VBV buffer) credited after every picture.
#pragma once

#include "MediaKit/MovieWriter.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace orlentis {

// Every number of the policy, each with why.
struct ScreenTrackTable {
    // A picture that rests on screen is kept at x264's own default quality:
    // as well as it is seen.
    int restCrf = 23;
    // A screen's change, at the quality CRF 23 gives a moving picture when
    // x264 can look ahead, which a picture that must go out at once cannot:
    // its macroblock tree adds (1 - 0.6) × 13.5 quantisers to the base and
    // its B-frames' complexity base about 1.4 more, both given back only to
    // what stays still; here what stays still is sharpened by the repeats.
    int changeCrf = 30;
    // A camera's pictures change everywhere all the time: each at the rest's
    // quality, as there is no rest to sharpen.
    int cameraChangeCrf = 23;
    // A screen's encoder speed: it keeps text in fewer bytes than the
    // fastest, and pictures come only as the screen changes.
    const char* screenPreset = "superfast";
    // A camera's: the fastest, for steady pictures every frame.
    const char* cameraPreset = "ultrafast";
    // H.264's 8×8 transforms: the screen's preset takes them for text
    // without weighing them well (a scrolling page takes a sixth more bytes
    // with them, at a coarser quality); a camera's picture keeps them.
    bool screenLargeTransforms = false;
    bool cameraLargeTransforms = true;

    // The reserve the first picture finds, in seconds of the budget: a
    // detailed screen's first keyframe takes more than a second's worth,
    // and is seen until the screen changes.
    double startSeconds = 4;
    // The reserve from the second picture on, in seconds: a screen that rests
    // after a change that spent the budget is sharpened from what the
    // change's pictures kept aside in it.
    double reserveSeconds = 3;
    // The share of a frame's credit each new picture keeps aside, handed to
    // the first repeat: what a detailed page needs to come sharp again once
    // it rests after a change (a page scrolling) that would spend it all.
    double keptShare = 0.5;
    // The most kept aside, in seconds of the budget: two seconds of a
    // scroll keep what a 1080p page of text takes to sharpen.
    double keptSeconds = 2;

    // A repeat has sharpened nothing when it takes no more than this share
    // of a frame's budget...
    double settledShare = 0.05;
    // ... nor more than a repeat that changes nothing (its slices' headers)...
    int settledBytes = 256;
    // ... at a quantiser no more than this above the quality it was asked
    // for (more: the budget held it back, and a later repeat may do more).
    int heldBackQuantisers = 4;

    // A screen that rests is given again every frame, while that still
    // sharpens it, for this long: half a second to come sharp.
    double refineSeconds = 0.5;
    // Then, while a starved budget refills, every this long, each repeat
    // credited what refilled since the last...
    double slowRefineSeconds = 0.2;
    // ... for at most this long after the rest began...
    double slowRefineLimit = 10;
    // ... and at least this many of those, as a starved budget can make a
    // repeat come out empty at once.
    int slowRefinesAnyway = 5;
    // A repeat waits this long behind the clock, so that a picture grabbed
    // meanwhile comes first: a screen that changes again within it (lines
    // printed, a page paused between steps) is not sharpened in between.
    double refineLatency = 0.25;
    // A rest that a new picture on its way ends asks again after this many
    // frames: the picture's own repeats take over once it is written, and
    // this rest goes on should it never be.
    int waitingFrames = 1;
    // A fragment cut while the picture rests carries the track to this long
    // before the cut, the resting picture given again on the pictures' beat:
    // a screen that stays still for minutes, with no sound beside it, is in
    // the file up to its last cut should the process die, as sound is. A
    // picture reaches the writer within milliseconds of its grab on a machine
    // that keeps up; one grabbed before such a repeat's time but handed over
    // after it comes a frame after it.
    double holdLatency = 0.1;

    // A picture this far from the recording's clock, behind or ahead, is on
    // a clock of its own (a test's, a file's) rather than late: its rest is
    // not timed by the clock, and not sharpened. Far beyond any stall a
    // recording lives through.
    double ownClockSeconds = 10;

    // A keyframe on a new picture once this many seconds of new pictures
    // (at the nominal rate) came since the last: what seeking needs, and
    // never on a repeat, as a detailed screen's keyframe costs as much as
    // dozens of pictures of its change.
    double keyframeSeconds = 2;

    // Encoder threads, each encoding a slice of every picture: one for each
    // this many pixels a second of the track's size and rate; a thread more
    // than a picture needs costs more than it saves.
    double pixelsPerThread = 32e6;
    // At most this many: the count follows from the track alone, so a
    // recording is the same whatever the machine's cores.
    int mostThreads = 4;
};

inline constexpr ScreenTrackTable screenTrackTable {};

class ScreenTrackPolicy {
public:
    struct Track {
        int width = 0;
        int height = 0;
        int fps = 30;
        int64_t bitRate = 0; // the budget, bits a second; 0: none (constant quality alone)
        bool screen = true; // a screen's track; otherwise a camera's
    };
    // How the track's encoder is opened.
    struct Encoder {
        QString preset;
        bool largeTransforms = true;
        int threads = 1;
        media::PictureQuality quality; // the first picture's
    };
    // A picture to encode: a new one or the resting one again, at `at`.
    struct Picture {
        double at = 0;
        bool repeat = false;
        bool keyframe = false;
        media::PictureQuality quality;
        // How long it shows should it be the last (the stop is near).
        std::optional<double> lasting;
        // A repeat that carries the track to a fragment cut (hold()), which
        // leaves the rest's own repeats as they were.
        bool hold = false;
    };
    // What the track does next while its picture rests.
    struct Step {
        enum class Kind {
            done, // nothing until the next new picture
            wait, // ask again at `wakeAt` (now's clock)
            repeat, // encode `picture`, then tell written()
        };
        Kind kind = Kind::done;
        double wakeAt = 0;
        Picture picture;
    };

    explicit ScreenTrackPolicy(const Track& track, const ScreenTrackTable& table = screenTrackTable);

    const ScreenTrackTable& table() const { return m_table; }
    double frame() const { return m_frame; }
    Encoder encoder() const;
    static int threads(int width, int height, double fps, const ScreenTrackTable& table = screenTrackTable);

    // A new picture of time `time`: where and how it is encoded. Never
    // closer than a frame after a repeat: a picture grabbed before the
    // repeat's time but handed over after it comes a frame after it.
    Picture change(double time) const;
    // The resting picture again at `at` (later than the last picture).
    Picture repeat(double at) const;
    // While the last picture rests: `now`, whether the recording is paused,
    // the time of the oldest new picture waiting to be written, if any, and
    // the stop once it is known. A repeat answered at once may be followed
    // by another: ask again. Asked later than it wanted to be (the machine
    // stalled), it waits for the pictures grabbed meanwhile first; it never
    // gives up on a rest.
    Step rest(double now, bool paused, std::optional<double> next = std::nullopt, std::optional<double> end = std::nullopt);
    // A fragment is cut at `now`: the resting picture again, on its beat,
    // where the track would otherwise end more than a frame before the cut
    // (less the hold's latency). Nothing while the recording is paused, while
    // a new picture waits to be written (`next`: it goes on the track
    // instead), at or past the stop, or for pictures on a clock of their own.
    std::optional<Picture> hold(double now, bool paused, std::optional<double> next = std::nullopt,
        std::optional<double> end = std::nullopt) const;
    // The stop at `end`: the last picture shows to it. Nothing when it
    // lasts as it is (`mayLast`: the writer can still make it last); else a
    // repeat on the pictures' beat, lasting to the end.
    std::optional<Picture> closing(double end, bool mayLast) const;

    // `picture` went to the encoder at `now`, which made `packet` of it.
    // Returns, for a repeat, whether it still sharpened the picture.
    bool written(const Picture& picture, const media::EncodedPicture& packet, double now);

    // The last picture's time, new or repeated.
    std::optional<double> lastTime() const { return m_last; }

private:
    // The encoder's rate and reserve for a picture at `at`.
    media::PictureQuality quality(double at, bool fresh, int crf) const;
    int64_t bufferBits(double seconds) const;
    double frameBits() const;
    // The bits new pictures keep aside for the first repeat, after one more.
    double keptAfter(double buffer) const;
    // Whether a picture at `quantiser`, asked for at `crf`, was held back by
    // the budget.
    bool heldBack(double quantiser, int crf) const;

    ScreenTrackTable m_table;
    Track m_track;
    double m_frame = 1.0 / 30;
    int m_gop = 60; // new pictures between keyframes

    std::optional<double> m_last; // the last picture's time
    std::optional<double> m_lastChange; // the last new picture's
    bool m_lastRepeated = false; // the last picture was a repeat
    int m_sinceKeyframe = 0;
    double m_kept = 0; // bits kept aside by new pictures
    int m_lastCrf = 0; // the last picture's asked-for quality
    double m_lastQuantiser = 0; // and what the encoder made of it
    // The rest.
    double m_offset = 0; // how late the last new picture was heard of
    double m_nextWake = 0; // when the rest wants to be asked again (now's clock)
    int m_refines = 0; // repeats of the last new picture
    int m_slowRefines = 0; // of those, the slow ones
    bool m_resting = false; // repeats still to come
    bool m_late = false; // the rest was asked far later than it wanted (a stall)
    bool m_ownClock = false; // the last new picture was on a clock of its own
};

} // namespace orlentis
