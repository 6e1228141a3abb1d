// The picture track's policy: a simulation in test time drives it through a
// table of simScreens (a page scrolled and then resting at every phase against
// the fragment cuts, a clock, typing, a paused video, a machine that stalls
// for seconds, a screen still for minutes, a stop within a frame of a
// picture) with a stand-in encoder
// that spends a budget as x264 does, and checks what users see; then the
// policy with x264 itself.
#include "RecorderKit/ScreenTrackPolicy.h"

#include "MediaKit/MovieWriter.h"
#include "MediaKit/testing/TestMovie.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <queue>
#include <random>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::media;

namespace {

constexpr int simFps = 30;
constexpr int simWidth = 1920, simHeight = 1080;
constexpr int64_t simRate = int64_t(0.08 * simWidth * simHeight * simFps);
constexpr double simFrameBudget = double(simRate) / simFps; // bits

// A change of the screen: when it reached the screen, and what encoding it
// takes, in frames of the budget: the picture at a change's quality, and the
// detail still missing from it then, which repeats at the rest's quality add.
struct ScreenChange {
    double time = 0;
    double changeFrames = 1;
    double detailFrames = 4;
};

// The machine stops running anything (the grab, the track's writer, its
// timers) from `from` for `seconds`.
struct MachineStall {
    double from = 0;
    double seconds = 0;
};

struct SimScreen {
    std::string name;
    std::vector<ScreenChange> changes;
    std::vector<MachineStall> stalls;
    double stop = 0;
    double cutPhase = 0; // the first fragment cut, then one every simCutSeconds
};

constexpr double simCutSeconds = 1.8;
// How long the track's writer works on each thing (seconds of the machine).
constexpr double simEncodeWork = 0.008, simRepeatWork = 0.004, simCutWork = 0.03;
// From a change reaching the screen to its picture handed to the writer.
constexpr double simGrabDelay = 0.012;

std::vector<ScreenChange> changeBurst(double from, double seconds, double every, double changeFrames, double detailFrames)
{
    std::vector<ScreenChange> changes;
    for (int i = 0; from + i * every < from + seconds - 1e-9; ++i)
        changes.push_back({from + i * every, changeFrames, detailFrames});
    return changes;
}

std::vector<ScreenChange> operator+(std::vector<ScreenChange> a, const std::vector<ScreenChange>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// x264's budget as the stand-in keeps it: a picture spends what it asks for
// at its quality up to what the reserve holds, and the reserve is credited
// after it with a frame's worth of its maximum rate, up to its size. What a
// picture could not spend is missing from it, coarser, and reported as a
// quantiser held back above the quality asked for.
class StandInEncoder {
public:
    EncodedPicture encode(const ScreenTrackPolicy::Picture& p, const ScreenChange* change)
    {
        const double buffer = double(p.quality.bufferBits);
        if (m_fill < 0)
            m_fill = buffer;
        m_fill = std::min(m_fill, buffer);
        double want = 0;
        if (change) {
            want = change->changeFrames * simFrameBudget;
            m_missing = change->detailFrames * simFrameBudget;
        } else {
            want = m_missing;
        }
        const double spent = std::min(want, std::max(0.0, m_fill));
        if (change)
            m_missing += want - spent;
        else
            m_missing -= spent;
        const bool held = spent < want - 1;
        m_fill = std::min(buffer, m_fill - spent + double(p.quality.maxRate) / simFps);
        return {int64_t(spent / 8) + 40, double(p.quality.crf + (held ? 8 : 0))};
    }
    bool sharp() const { return m_missing < 1; }

private:
    double m_fill = -1;
    double m_missing = 0;
};

// One picture in the file.
struct WrittenPicture {
    double at = 0;
    bool repeat = false;
    bool keyframe = false;
    int64_t bytes = 0;
    bool sharp = false;
    std::optional<double> lasting;
};

// A fragment cut: when it ran, where the track's file ended then, and
// whether a new picture was waiting to be written.
struct SimCut {
    double at = 0;
    double fileEnd = 0;
    bool pictureWaiting = false;
};

struct SimOutcome {
    std::vector<WrittenPicture> pictures;
    std::vector<SimCut> cuts;
};

// Runs `screen` in test time: the grab hands each change's picture to the
// writer, whose one queue writes pictures, asks the policy while the picture
// rests, cuts fragments and, at the stop, ends the track.
SimOutcome simulate(const SimScreen& screen)
{
    ScreenTrackPolicy policy({simWidth, simHeight, simFps, simRate, true});
    StandInEncoder encoder;
    SimOutcome out;
    // After a stall: when anything due at `t` runs.
    const auto running = [&](double t) {
        for (const MachineStall& s : screen.stalls)
            if (t >= s.from && t < s.from + s.seconds)
                t = s.from + s.seconds;
        return t;
    };
    enum class Kind { picture,
        wake,
        cut,
        stop };
    struct Item {
        double ready;
        int64_t order;
        Kind kind;
        size_t change = 0;
        int64_t serial = 0;
        bool operator>(const Item& o) const { return ready != o.ready ? ready > o.ready : order > o.order; }
    };
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    int64_t order = 0;
    const auto push = [&](double ready, Kind kind, size_t change = 0, int64_t serial = 0) {
        queue.push({ready, order++, kind, change, serial});
    };
    // A grab the machine stalled hands its picture over once it has run
    // again, after the timers that came due meanwhile.
    const auto handedOver = [&](double t) {
        const double ready = running(t + simGrabDelay);
        return ready > t + simGrabDelay ? ready + simGrabDelay : ready;
    };
    for (size_t i = 0; i < screen.changes.size(); ++i) {
        if (screen.changes[i].time < screen.stop)
            push(handedOver(screen.changes[i].time), Kind::picture, i);
    }
    for (double cut = screen.cutPhase; cut < screen.stop; cut += simCutSeconds)
        push(running(cut), Kind::cut);
    push(running(screen.stop), Kind::stop);

    double busyUntil = 0;
    int64_t serial = 0;
    bool heldWritten = false; // a cut wrote the newest picture
    std::optional<double> end;
    const auto write = [&](const ScreenTrackPolicy::Picture& p, const ScreenChange* change, double now) {
        if (!out.pictures.empty() && p.at <= out.pictures.back().at)
            return false; // the movie refuses it
        const EncodedPicture packet = encoder.encode(p, change);
        policy.written(p, packet, now);
        out.pictures.push_back({p.at, p.repeat, p.keyframe || out.pictures.empty(), packet.bytes, encoder.sharp(), p.lasting});
        heldWritten = false;
        return true;
    };
    // Asks the policy while the picture rests; repeats answered at once
    // follow each other in one go.
    const auto rest = [&](double now, std::optional<double> waiting, double& work) {
        for (;;) {
            const auto step = policy.rest(now + work, false, waiting, end);
            if (step.kind == ScreenTrackPolicy::Step::Kind::wait)
                push(std::max(now + work, step.wakeAt), Kind::wake, 0, serial);
            if (step.kind != ScreenTrackPolicy::Step::Kind::repeat || !write(step.picture, nullptr, now + work))
                return;
            work += simRepeatWork;
        }
    };
    for (int steps = 0; !queue.empty(); ++steps) {
        if (steps > 1000000) {
            ADD_FAILURE() << "the track never settles";
            break;
        }
        const Item item = queue.top();
        queue.pop();
        const double now = running(std::max(item.ready, busyUntil));
        // The oldest picture handed over that waits behind this.
        std::optional<double> waiting;
        for (auto copy = queue; !copy.empty() && copy.top().ready <= now; copy.pop()) {
            if (copy.top().kind == Kind::picture) {
                const double t = screen.changes[copy.top().change].time;
                waiting = waiting ? std::min(*waiting, t) : t;
            }
        }
        double work = 0;
        switch (item.kind) {
        case Kind::picture: {
            const ScreenChange& change = screen.changes[item.change];
            if (end && change.time >= *end)
                break;
            rest(now, change.time, work); // the rest this picture ends
            ScreenTrackPolicy::Picture p = policy.change(change.time);
            if (end && p.at >= *end)
                break;
            if (end && p.at + policy.frame() > *end)
                p.lasting = *end - p.at;
            if (write(p, &change, now + work)) {
                work += simEncodeWork;
                ++serial;
                rest(now, waiting, work);
            }
            break;
        }
        case Kind::wake:
            if (item.serial == serial)
                rest(now, waiting, work);
            break;
        case Kind::cut: {
            // The resting picture carried to the cut, then the cut.
            if (const auto hold = policy.hold(now, false, waiting, end); hold && write(*hold, nullptr, now))
                work += simRepeatWork;
            double fileEnd = 0;
            if (!out.pictures.empty()) {
                const WrittenPicture& last = out.pictures.back();
                fileEnd = last.at + last.lasting.value_or(policy.frame());
            }
            out.cuts.push_back({now + work, fileEnd, waiting.has_value()});
            heldWritten = true;
            work += simCutWork;
            break;
        }
        case Kind::stop: {
            end = screen.stop;
            // The writer finishes once what was handed over is written.
            bool pending = false;
            for (auto copy = queue; !copy.empty(); copy.pop())
                pending = pending || copy.top().kind == Kind::picture;
            if (pending) {
                push(now + 0.001, Kind::stop);
                break;
            }
            auto closing = policy.closing(*end, !heldWritten);
            if (!closing && heldWritten)
                closing = policy.closing(*end, false);
            if (closing)
                write(*closing, nullptr, now);
            else if (!out.pictures.empty())
                out.pictures.back().lasting = *end - out.pictures.back().at;
            ++serial; // nothing more
            while (!queue.empty())
                queue.pop();
            break;
        }
        }
        busyUntil = running(now + work);
    }
    return out;
}

// The simScreens: each change's time, then the stop.
std::vector<SimScreen> simScreens()
{
    std::vector<SimScreen> all;
    const double frame = 1.0 / simFps;
    // A 1080p page of text scrolled for two seconds, then resting, the rest
    // beginning at every phase against the fragment cuts.
    for (int phase = 0; phase < 12; ++phase) {
        SimScreen s;
        s.name = "scroll, rest at cut phase " + std::to_string(phase);
        s.changes = changeBurst(0, 2, frame, 3, 12) + changeBurst(4, 1, frame, 3, 12);
        s.cutPhase = 0.15 * phase;
        s.stop = 7;
        all.push_back(s);
    }
    // A clock printed once a second, dated on slots a little before and
    // after the seconds.
    {
        SimScreen s;
        s.name = "clock";
        for (int i = 0; i < 30; ++i)
            s.changes.push_back({i + 0.004 * (i % 5), 0.2, 0.4});
        s.stop = 30.5;
        all.push_back(s);
    }
    // Typing: a key every 0.15–0.3 s, then resting.
    {
        SimScreen s;
        s.name = "typing";
        std::mt19937 random(7);
        double t = 0;
        while (t < 6) {
            s.changes.push_back({t, 0.1, 0.2});
            t += std::round((0.15 + 0.15 * double(random() % 100) / 100) / frame) * frame;
        }
        s.stop = 9;
        all.push_back(s);
    }
    // A video playing at 24 pictures a second, paused for three seconds,
    // playing again.
    {
        SimScreen s;
        s.name = "paused video";
        s.changes = changeBurst(0, 3, 1.0 / 24, 1.5, 8) + changeBurst(6, 2, 1.0 / 24, 1.5, 8);
        s.stop = 9;
        all.push_back(s);
    }
    // A machine that stalls for 0.5–3 s: while a scroll's last picture waits
    // to be written, just as the rest begins, while it is being sharpened,
    // and just before a clock's next second.
    for (const double seconds : {0.5, 1.0, 2.0, 3.0}) {
        for (const double at : {1.99, 2.05, 2.2}) {
            SimScreen s;
            s.name = "scroll, machine stalled " + std::to_string(seconds) + " s at " + std::to_string(at);
            s.changes = changeBurst(0, 2, frame, 3, 12) + changeBurst(7, 1, frame, 3, 12);
            s.stalls = {{at, seconds}};
            s.cutPhase = 0.9;
            s.stop = 10;
            all.push_back(s);
        }
        SimScreen s;
        s.name = "clock, machine stalled " + std::to_string(seconds) + " s";
        for (int i = 0; i < 10; ++i)
            s.changes.push_back({double(i), 0.2, 0.4});
        s.stalls = {{4.0 - 0.005, seconds}, {8.0 - 0.005, seconds}};
        s.stop = 12;
        all.push_back(s);
    }
    // A screen that stays still from its first picture on, for minutes,
    // and one still after a scroll.
    {
        SimScreen s;
        s.name = "still screen";
        s.changes = {{0, 3, 12}};
        s.cutPhase = 0.4;
        s.stop = 150;
        all.push_back(s);
        s.name = "still after a scroll";
        s.changes = changeBurst(0, 2, frame, 3, 12);
        s.stop = 30;
        all.push_back(s);
    }
    // The stop within a frame of a picture, before and after it.
    for (const double after : {-0.5, 0.2, 0.5, 0.9, 1.0, 1.5, 2.5}) {
        SimScreen s;
        s.name = "stop " + std::to_string(after) + " frames after the last picture";
        s.changes = changeBurst(0, 1, frame, 1, 4);
        s.stop = s.changes.back().time + after * frame;
        all.push_back(s);
    }
    return all;
}

} // namespace

TEST(ScreenTrackPolicy, WhatUsersSeeOfEveryScreenInTheTable)
{
    const double frame = 1.0 / simFps;
    const ScreenTrackTable& table = screenTrackTable;
    const int gop = int(std::lround(table.keyframeSeconds * simFps));
    for (const SimScreen& screen : simScreens()) {
        SCOPED_TRACE(screen.name);
        const SimOutcome out = simulate(screen);
        ASSERT_FALSE(out.pictures.empty());
        const auto& pictures = out.pictures;

        // No two pictures closer than a frame (each alone in its frame).
        for (size_t i = 1; i < pictures.size(); ++i)
            EXPECT_GE(pictures[i].at - pictures[i - 1].at, frame - 1e-6)
                << "at " << pictures[i].at << (pictures[i - 1].repeat ? ", after a repeat" : "");

        // Every change is shown, at its time or at most a frame after the
        // picture before it.
        size_t fresh = 0;
        for (const WrittenPicture& w : pictures)
            fresh += w.repeat ? 0 : 1;
        size_t expected = 0;
        for (const ScreenChange& c : screen.changes)
            expected += c.time < screen.stop ? 1 : 0;
        EXPECT_EQ(fresh, expected);

        // Every rest of half a second or more is sharp within half a second
        // of its start, whatever came before and however late the machine
        // ran.
        for (size_t i = 0; i < screen.changes.size(); ++i) {
            const double from = screen.changes[i].time;
            const double to = i + 1 < screen.changes.size() ? screen.changes[i + 1].time : screen.stop;
            if (from >= screen.stop || to - from < table.refineSeconds + frame)
                continue;
            const double look = from + table.refineSeconds;
            const WrittenPicture* shown = nullptr;
            for (const WrittenPicture& w : pictures)
                if (w.at <= look + 1e-9)
                    shown = &w;
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->sharp) << "the rest from " << from << " s is still coarse at " << look << " s";
        }

        // A keyframe first and then at least every `gop` new pictures, none
        // on a repeat.
        EXPECT_TRUE(pictures.front().keyframe);
        int since = 0;
        for (const WrittenPicture& w : pictures) {
            if (w.repeat) {
                EXPECT_FALSE(w.keyframe) << "a keyframe of nothing new at " << w.at;
                continue;
            }
            since = w.keyframe ? 0 : since + 1;
            EXPECT_LT(since, gop) << "no keyframe for seeking by " << w.at;
        }

        // The budget kept over time: any stretch takes no more than its
        // seconds' worth beside the start's reserve.
        const double reserve = double(simRate) * table.startSeconds;
        for (size_t i = 0; i < pictures.size(); ++i) {
            double bits = 0;
            for (size_t j = i; j < pictures.size(); ++j) {
                bits += 8.0 * double(pictures[j].bytes);
                const double seconds = pictures[j].at - pictures[i].at + frame;
                EXPECT_LE(bits, double(simRate) * seconds + reserve + 1e5)
                    << "from " << pictures[i].at << " to " << pictures[j].at;
                if (bits > double(simRate) * seconds + reserve + 1e5)
                    break;
            }
        }

        // Every fragment cut carries the track to within the hold's latency
        // and a frame of it, whatever the screen did, unless a new picture
        // was about to go on it: a process killed after it loses no more of
        // the picture than of the sound. (A machine that stalls writes
        // nothing meanwhile, and its rests catch up after.)
        for (const SimCut& cut : out.cuts) {
            if (screen.stalls.empty() && !cut.pictureWaiting && cut.at < screen.stop - frame) {
                EXPECT_GE(cut.fileEnd, cut.at - table.holdLatency - frame - 1e-6) << "the cut at " << cut.at << " s";
            }
        }

        // The track ends at the stop.
        const WrittenPicture& last = pictures.back();
        EXPECT_LE(last.at, screen.stop);
        if (last.lasting) {
            EXPECT_NEAR(last.at + *last.lasting, screen.stop, 1e-9);
        }
    }
}

TEST(ScreenTrackPolicy, TheSameEventsGiveTheSameAnswers)
{
    for (const SimScreen& screen : simScreens()) {
        SCOPED_TRACE(screen.name);
        const SimOutcome a = simulate(screen);
        const SimOutcome b = simulate(screen);
        ASSERT_EQ(a.pictures.size(), b.pictures.size());
        for (size_t i = 0; i < a.pictures.size(); ++i) {
            EXPECT_EQ(a.pictures[i].at, b.pictures[i].at);
            EXPECT_EQ(a.pictures[i].bytes, b.pictures[i].bytes);
        }
    }
}

namespace {

// A movie written as the policy says, with x264 itself: each picture at the
// time asked for (the clock reads the pictures' own times).
class PolicyMovie {
public:
    PolicyMovie(const QString& path, const ScreenTrackPolicy::Track& track, const ScreenTrackTable& table = screenTrackTable,
        MovieWriter::Options options = {})
        : m_policy(track, table)
        , m_writer(path, options)
    {
        const ScreenTrackPolicy::Encoder encoder = m_policy.encoder();
        MovieWriter::VideoSettings video;
        video.width = track.width;
        video.height = track.height;
        video.frameRate = track.fps;
        video.preset = encoder.preset;
        video.largeTransforms = encoder.largeTransforms;
        video.threads = encoder.threads;
        video.realTime = encoder.quality;
        m_writer.addVideo(video);
        m_writer.start();
    }
    void change(const FrameView& frame, double time, std::optional<double> lasting = std::nullopt)
    {
        ScreenTrackPolicy::Picture p = m_policy.change(time);
        p.lasting = lasting;
        const auto encoded = m_writer.appendVideo(frame, p.at, p.lasting, p.quality, p.keyframe);
        ASSERT_TRUE(encoded.has_value());
        m_policy.written(p, *encoded, p.at);
    }
    // Whether the repeat still sharpened the picture.
    bool repeat(double at)
    {
        const ScreenTrackPolicy::Picture p = m_policy.repeat(at);
        const auto encoded = m_writer.repeatVideo(p.at, p.lasting, p.quality);
        EXPECT_TRUE(encoded.has_value()) << at;
        return encoded && m_policy.written(p, *encoded, p.at);
    }
    void finish() { m_writer.finish(); }

private:
    ScreenTrackPolicy m_policy;
    MovieWriter m_writer;
};

} // namespace

class ScreenTrackMovie : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }
};

TEST_F(ScreenTrackMovie, TheBudgetCapsWhatSparsePicturesSpendOverTime)
{
    // A camera's track that changes 4 times a second at a nominal 60:
    // pictures of noise, which constant quality alone would spend far more on.
    const QString path = file("sparse.mov");
    const int width = 320, height = 240;
    const int64_t bitRate = int64_t(0.08 * width * height * 60);
    MovieWriter::Options options;
    options.fragmented = true;
    PolicyMovie movie(path, {width, height, 60, bitRate, false}, screenTrackTable, options);
    std::mt19937 random(3);
    std::vector<std::uint8_t> pixels(size_t(width) * height * 4);
    const double seconds = 4;
    for (int i = 0; i < int(seconds * 4); ++i) {
        for (auto& p : pixels)
            p = std::uint8_t(random());
        movie.change(FrameView::packed(PixelFormat::bgrx, width, height, pixels.data(), width * 4), i / 4.0, 0.25);
    }
    movie.finish();
    const double spent = double(QFileInfo(path).size()) * 8;
    // The reserve the first picture finds besides.
    EXPECT_LT(spent, double(bitRate) * (seconds + screenTrackTable.startSeconds + 0.2)) << "bits a second: " << spent / seconds;
}

TEST_F(ScreenTrackMovie, RepeatsSharpenAStarvedPictureAsConstantQualityKeepsIt)
{
    // Two seconds of noise empty the budget's reserve; a page of text then
    // comes coarse, and half a second of repeats at the nominal rate makes
    // it as sharp as x264 keeps it encoded once at CRF 23.
    const int width = 320, height = 240, fps = 30;
    const QString path = file("starved.mov");
    PolicyMovie movie(path, {width, height, fps, int64_t(0.08 * width * height * fps), false});
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(size_t(width) * height * 4);
    for (int i = 0; i < 2 * fps; ++i) {
        for (auto& p : noise)
            p = std::uint8_t(random());
        movie.change(FrameView::packed(PixelFormat::bgrx, width, height, noise.data(), width * 4), double(i) / fps);
    }
    const Picture page = textPage(width, height, 2);
    movie.change(page.view(), 2.0);
    for (int k = 1; k <= fps / 2; ++k)
        movie.repeat(2.0 + double(k) / fps);
    movie.finish();

    const double x264 = colourPsnr(encodedOnce(page, file("once.mov")), page);
    const double first = colourPsnr(pictureShownAt(path, 2.0).value_or(Picture()), page);
    const double rested = colourPsnr(pictureShownAt(path, 2.5).value_or(Picture()), page);
    EXPECT_LT(first, x264 - 3) << "the page did not come starved: nothing to sharpen";
    EXPECT_GE(rested, x264 - 1) << "first " << first << " dB";
}

TEST_F(ScreenTrackMovie, AVideoThatSpentTheBudgetRestsSharpWithinAFewFramesOfRepeats)
{
    // Six seconds of a video with grain (new detail in each of its 30
    // pictures a second) spend the budget; the screen then rests on the last
    // picture, repeated as a recording repeats it: a frame apart while the
    // policy has it that a repeat still sharpens, a fifth of a second apart
    // once it has not. A tenth of a second into the rest the picture is
    // nearly as sharp as half a second of repeats make it.
    const int width = 484, height = 316, fps = 30, rate = 30;
    const QString path = file("rest-after-video.mov");
    ScreenTrackTable table;
    table.cameraPreset = "superfast";
    PolicyMovie movie(path, {width, height, fps, int64_t(0.08 * width * height * fps), false}, table);
    std::mt19937 random(3);
    Picture picture;
    picture.allocate(PixelFormat::bgra, width, height);
    const int pictures = 6 * rate;
    for (int i = 0; i < pictures; ++i) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture.data.data() + size_t(y) * size_t(picture.strides[0]);
            for (int x = 0; x < width; ++x) {
                const int grain = int(random() % 24);
                row[x * 4] = std::uint8_t(std::min(255, (x + y + 3 * i) % 256 + grain));
                row[x * 4 + 1] = std::uint8_t(std::min(255, (y + 2 * i) % 256 + grain));
                row[x * 4 + 2] = std::uint8_t(std::min(255, (x + 4 * i) % 256 + grain));
                row[x * 4 + 3] = 255;
            }
        }
        movie.change(picture.view(), double(i) / rate);
    }
    const double rest = double(pictures - 1) / rate;
    double at = rest;
    bool sharpening = true;
    while (at < rest + 0.5) {
        at += sharpening ? 1.0 / fps : 0.2;
        sharpening = movie.repeat(at);
    }
    movie.finish();

    const auto psnrAt = [&](double seconds) { return colourPsnr(pictureShownAt(path, seconds).value_or(Picture()), picture); };
    const double first = psnrAt(rest);
    const double early = psnrAt(rest + 0.1);
    const double settled = psnrAt(rest + 0.5);
    EXPECT_LT(first, settled - 3) << "the video did not spend the budget: nothing to sharpen";
    EXPECT_GE(early, settled - 1) << "first " << first << " dB, settled " << settled << " dB";
}
