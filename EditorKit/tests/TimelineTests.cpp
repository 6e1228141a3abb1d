// The edited timeline built over fake media facts: where every kept piece of
// the screen, camera and sound lands, the render instructions, frame rates,
// render sizes, the recorded sound's levels and the added sounds.
#include "EditorKit/timeline/EditTimeline.h"
#include "MediaKit/MediaError.h"
#include "EditorKit/testing/Printing.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "testsupport/Unprivileged.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Builds edited timelines from invented media facts and compares the result, tick by tick, with
// positions worked out by hand. A test fills a FakeMedia with files, describes the recording with
// manifestWith() and the cuts with editWith(), and build() passes all three to the code under
// test, which learns about files only through the fake's probe. Positions in ticks are 1/600 s,
// while edits, manifests and media facts use seconds. The later tests cover muting and added sound
// clips, then the check for damaged tracks, the last of them on real files with real permissions.
const QString bundle = QStringLiteral("/recordings/R.orrec");

// The file's duration is where its stream ends, counted from zero, so a late start makes the file
// longer than its stream.
media::MediaInfo videoFile(double start, double duration)
{
    media::MediaInfo info;
    info.duration = start + duration;
    info.video = media::VideoStreamInfo {};
    info.video->start = start;
    info.video->duration = duration;
    return info;
}

// As with videoFile(), the stream keeps its own start: soundFile(0.5, 3) is a file of 3.5 s whose
// sound begins at 0.5 s.
media::MediaInfo soundFile(double start, double duration)
{
    media::MediaInfo info;
    info.duration = start + duration;
    info.audio = media::AudioStreamInfo {48000, 2, QStringLiteral("aac"), start, duration};
    return info;
}

// Files by name inside the bundle; remembers which were looked at.
struct FakeMedia {
    // Keyed by path relative to `root`, such as "screen.mov" or "audio/a.m4a".
    QMap<QString, media::MediaInfo> files;
    // One entry per probe, in order and with repeats, so that a file read twice shows up twice.
    QStringList probed;
    // A test that works in a real folder must set this to that folder, or no name will match a key
    // in `files`.
    QString root = bundle;

    // The returned function holds a pointer to this object, so the object must outlive it. Changes
    // to `files` take effect at the next probe.
    EditTimeline::MediaProbe probe()
    {
        return [this](const QString& path) {
            const QString name = QDir(root).relativeFilePath(path);
            // Noted before the lookup, so that probes of missing files are counted too.
            probed.append(name);
            if (!files.contains(name))
                throw MediaError(QStringLiteral("No such file"));
            return files.value(name);
        };
    }
};

// Each track is a name and the host time in seconds at which it started. No time stands for a
// track that never received a sample. The file name is always the track's name with ".mov" added.
RecordingManifest manifestWith(std::initializer_list<std::pair<QString, std::optional<double>>> tracks, int fps = 30)
{
    RecordingManifest manifest;
    manifest.source.pixelSize = QSizeF(1920, 1080);
    manifest.source.fps = fps;
    for (const auto& [name, hostStart] : tracks)
        manifest.tracks.insert(name, {name + QStringLiteral(".mov"), hostStart, {}, {}, {}});
    return manifest;
}

// The segments replace whatever the model starts with, and tests may let them run past the end of
// the media to see them cut back.
EditModel editWith(QList<SourceRange> segments)
{
    EditModel edit(100, true, Background());
    edit.segments = std::move(segments);
    return edit;
}

// The scene is null, which the tests can recognise in the instructions. Without `fps` the
// recording's own rate applies.
EditTimeline build(FakeMedia& media, const RecordingManifest& manifest, const EditModel& edit,
    std::optional<int> fps = std::nullopt)
{
    return EditTimeline::build({bundle, manifest}, edit, QSize(1280, 720), nullptr, fps, media.probe());
}

// Gives the first track of that kind, or null if the timeline has none, which is how tests see
// that a track was left out. The pointer leads into the timeline, so keep the timeline in a
// variable while using it.
const CompositionTrack* trackOfKind(const EditTimeline& timeline, CompositionTrack::Kind kind)
{
    for (const auto& track : timeline.composition.tracks())
        if (track.kind == kind)
            return &track;
    return nullptr;
}

// One expected instruction: its place in the output in ticks, but its start in the source in
// seconds.
struct Placed {
    Ticks start, duration;
    double sourceStart, speed;
};

// `placed` has an entry for each segment that survives, not for each one given: a segment wholly
// past the end of the file leaves none.
struct SegmentCase {
    const char* name;
    QList<SourceRange> segments;
    std::vector<Placed> placed;
    Ticks total;
};

} // namespace

TEST(EditTimelineBuild, SegmentsBecomeInstructionsEndToEnd)
{
    // Worked through at 600 ticks a second: 12.3456 s is tick 7407.36, kept as 7407 or 12.345 s,
    // and up to 20 s (tick 12000) that leaves 4593. The segment 28…34 s is cut to the file's 30 s,
    // and its 2 s at half speed last 4 s, or 2400 ticks. At speed 1.0005 the 10 s would shrink to
    // 5997 ticks, but they keep all 6000, though the instruction still reports 1.0005. Speed 0
    // becomes 0.25, so 1 s lasts 4 s.
    const SegmentCase cases[] = {
        {"speed 2 over 10 s gives 5 s", {{0, 10, 2}}, {{0, 3000, 0, 2}}, 3000},
        {"1.0005 is not scaled", {{0, 10, 1.0005}}, {{0, 6000, 0, 1.0005}}, 6000},
        {"bounds on the 1/600 s base", {{12.3456, 20, 1}}, {{0, 4593, 12.345, 1}}, 4593},
        {"cut at the file's end, skipped past it", {{0, 4, 1}, {32, 35, 1}, {28, 34, 0.5}},
            {{0, 2400, 0, 1}, {2400, 2400, 28, 0.5}}, 4800},
        {"all past the end", {{31, 40, 1}, {30, 30.5, 1}}, {}, 0},
        {"speed zero from a hand-edited file is clamped", {{0, 1, 0}}, {{0, 2400, 0, 0.25}}, 2400},
        // Hand-edited times beyond what ticks hold are kept to the file first.
        {"an end near 1e17 s ends at the file's end", {{0, 1e17, 1}}, {{0, 18000, 0, 1}}, 18000},
        {"a start near -1e17 s starts at 0", {{-1e17, 5, 1}}, {{0, 3000, 0, 1}}, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMedia media;
        media.files["screen.mov"] = videoFile(0, 30);
        media.files["mic.mov"] = soundFile(0, 30);
        // Equal host starts, so the sound needs no shift against the screen.
        const auto manifest = manifestWith({{"screen", 100.0}, {"mic", 100.0}});
        const EditTimeline timeline = build(media, manifest, editWith(c.segments));
        EXPECT_EQ(timeline.duration, c.total);
        const auto& instructions = timeline.videoComposition.instructions;
        // Stops the test on a wrong count, since the loop reads both lists at the same index.
        ASSERT_EQ(instructions.size(), c.placed.size());
        for (size_t i = 0; i < instructions.size(); ++i) {
            EXPECT_DOUBLE_EQ(instructions[i]->timeRange.start, ticks::toSeconds(c.placed[i].start));
            EXPECT_DOUBLE_EQ(instructions[i]->timeRange.duration, ticks::toSeconds(c.placed[i].duration));
            EXPECT_DOUBLE_EQ(instructions[i]->sourceStart, c.placed[i].sourceStart);
            EXPECT_DOUBLE_EQ(instructions[i]->speed, c.placed[i].speed);
        }
        // The screen plays exactly what the instructions say; with nothing
        // placed the sound track is gone and so is the mix.
        const auto* screen = trackOfKind(timeline, CompositionTrack::Kind::screen);
        // Unlike the sound track, the screen track remains even when no segment could be placed.
        // It then has no pieces.
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->pieces.size(), c.placed.size());
        EXPECT_EQ(trackOfKind(timeline, CompositionTrack::Kind::mic) != nullptr, !c.placed.empty());
        EXPECT_EQ(timeline.audioMix.has_value(), !c.placed.empty());
    }
}

// A track's own time is the source time minus its start after the screen's: the camera's is source
// time - 0.5 s, the system sound's is source time + 1 s. Each segment is moved to that clock, cut
// to what the file holds and placed at the matching output.
TEST(EditTimelineBuild, SourcesLandWhereTheScreenRecordedTheSameMoment)
{
    FakeMedia media;
    media.files["screen.mov"] = videoFile(0, 20);
    media.files["camera.mov"] = videoFile(0, 20);
    media.files["system.mov"] = soundFile(0, 5); // shorter than the screen
    media.files["mic.mov"] = soundFile(0, 20);
    // The camera started 0.5 s after the screen, the system sound 1 s before;
    // the microphone never received a sample.
    const auto manifest
        = manifestWith({{"screen", 100.0}, {"camera", 100.5}, {"system", 99.0}, {"mic", std::nullopt}});
    const EditTimeline timeline = build(media, manifest, editWith({{0, 10, 1}, {12, 16, 2}}));

    // The fake does hold this file, so it is the missing start alone that keeps it from being
    // read.
    EXPECT_FALSE(media.probed.contains("mic.mov"));
    EXPECT_EQ(trackOfKind(timeline, CompositionTrack::Kind::mic), nullptr);

    const auto* camera = trackOfKind(timeline, CompositionTrack::Kind::camera);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->pieces.size(), 2u);
    // Its own 0…9.5 s at output 0.5…10 s; the first half second has no camera.
    EXPECT_EQ(camera->pieces[0].output, TickRange::fromBounds(300, 6000));
    // The piece is 5700 ticks long on both sides, 9.5 s at speed 1.
    EXPECT_EQ(camera->pieces[0].source, TickRange::fromBounds(0, 5700));
    // Source 12…16 at speed 2: its own 11.5…15.5 s squeezed into output 10…12 s.
    EXPECT_EQ(camera->pieces[1].output, TickRange::fromBounds(6000, 7200));
    // 2400 ticks of source fill 1200 of output, which is where the speed of 2 below comes from.
    EXPECT_EQ(camera->pieces[1].source, TickRange::fromBounds(6900, 9300));
    EXPECT_DOUBLE_EQ(camera->pieces[1].speed(), 2);

    // System sound: its own 1…5 s is source 0…4 s; nothing for the second segment.
    const auto* system = trackOfKind(timeline, CompositionTrack::Kind::system);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->pieces.size(), 1u);
    // The sound's first second came before the screen started and is never used. The second
    // segment would need its own 13…17 s, but the file ends at 5 s.
    EXPECT_EQ(system->pieces[0].output, TickRange::fromBounds(0, 2400));
    EXPECT_EQ(system->pieces[0].source, TickRange::fromBounds(600, 3000));

    // Each instruction names the camera track, the first one too, although the camera has no
    // picture for its first half second.
    for (const auto& instruction : timeline.videoComposition.instructions) {
        EXPECT_EQ(instruction->trackID, trackOfKind(timeline, CompositionTrack::Kind::screen)->id);
        EXPECT_EQ(instruction->cameraTrackID, camera->id);
        EXPECT_EQ(instruction->scene, nullptr); // the one scene given to the build
    }
    // 1.5 s into the speed-2 segment shows source 12 + 3.
    EXPECT_DOUBLE_EQ(timeline.videoComposition.instructions[1]->sourceTime(11.5), 15);
    EXPECT_EQ(timeline.videoComposition.instructionAt(11.5), timeline.videoComposition.instructions[1]);
    // The output ends at 12 s. A time after that gets the last instruction, not null.
    EXPECT_EQ(timeline.videoComposition.instructionAt(99), timeline.videoComposition.instructions[1]);
}

TEST(EditTimelineBuild, EachFileIsReadOncePerBuild)
{
    FakeMedia media;
    media.files["screen.mov"] = videoFile(0, 10);
    media.files["camera.mov"] = videoFile(0, 10);
    media.files["system.mov"] = soundFile(0, 10);
    // The microphone's file is gone: it fails each time it is asked about within one build.
    const auto manifest = manifestWith({{"screen", 1.0}, {"camera", 1.0}, {"system", 1.0}, {"mic", 1.0}});
    const EditTimeline first = build(media, manifest, editWith({{0, 10, 1}}));
    QStringList probed = media.probed;
    // Sorted because the order of reading does not matter here. A file read twice would still show
    // as a repeated name.
    probed.sort();
    EXPECT_EQ(probed, (QStringList {"camera.mov", "mic.mov", "screen.mov", "system.mov"}));
    // A file that cannot be read costs only its own track, and the build goes on.
    EXPECT_FALSE(trackOfKind(first, CompositionTrack::Kind::mic));
    EXPECT_TRUE(trackOfKind(first, CompositionTrack::Kind::system));

    // The next build reads the files again: one that came back takes part.
    media.probed.clear();
    media.files["mic.mov"] = soundFile(0, 10);
    const EditTimeline second = build(media, manifest, editWith({{0, 10, 1}}));
    // All four are read again, so nothing found by the first build, not even the failure, is
    // carried over to the second.
    EXPECT_EQ(media.probed.size(), 4);
    EXPECT_TRUE(trackOfKind(second, CompositionTrack::Kind::mic));
}

TEST(EditTimelineBuild, HiddenCameraTakesNoPart)
{
    FakeMedia media;
    media.files["screen.mov"] = videoFile(0, 10);
    media.files["camera.mov"] = videoFile(0, 10);
    EditModel edit = editWith({{0, 10, 1}});
    edit.camera.visible = false;
    const EditTimeline timeline = build(media, manifestWith({{"screen", 1.0}, {"camera", 1.0}}), edit);
    // Its length counts towards the recording's; its pictures are never read.
    EXPECT_FALSE(trackOfKind(timeline, CompositionTrack::Kind::camera));
    ASSERT_EQ(timeline.videoComposition.instructions.size(), 1u);
    // The instruction must not name a camera either, or it would point to a track that the
    // composition lacks.
    EXPECT_FALSE(timeline.videoComposition.instructions[0]->cameraTrackID);
}

// The other tracks are placed by their start relative to the screen's. Without the screen's start
// there is nothing to measure from, so the microphone is left out although it has a start of its
// own.
TEST(EditTimelineBuild, WithoutScreenStartOnlyTheScreenFileTakesPart)
{
    for (const bool entry : {false, true}) {
        SCOPED_TRACE(entry ? "screen entry without a start" : "no screen entry");
        FakeMedia media;
        media.files["screen.mov"] = videoFile(0, 10);
        media.files["mic.mov"] = soundFile(0, 10);
        // In the second form the manifest does not mention the screen at all, and "screen.mov" is
        // still found.
        auto manifest = entry ? manifestWith({{"screen", std::nullopt}, {"mic", 5.0}}) : manifestWith({{"mic", 5.0}});
        const EditTimeline timeline = build(media, manifest, editWith({{0, 10, 1}}));
        // The whole list is compared: the screen file is read once, and the microphone's file is
        // not even looked at.
        EXPECT_EQ(media.probed, QStringList {"screen.mov"});
        EXPECT_EQ(timeline.composition.tracks().size(), 1u);
        EXPECT_FALSE(timeline.audioMix);
        EXPECT_EQ(timeline.duration, 6000);
    }
}

// The output is as long as the furthest end among the readable tracks, whatever became of the
// screen. With the microphone that is 0.5 + 12 = 12.5 s, or 7500 ticks, and the segment's 20 s are
// cut back to it.
TEST(EditTimelineBuild, ADamagedScreenPlaysWhatIsLeftOfTheRecording)
{
    // The microphone starts 0.5 s after the screen and runs 12 s: to 12.5 s
    // on the screen's clock. The edit keeps 0…20 s.
    const auto cut = [](media::MediaInfo info) {
        // Only the flag changes. The duration stays, and stands for the part that can still be
        // read.
        info.truncated = true;
        return info;
    };
    const struct {
        const char* name;
        std::optional<media::MediaInfo> screen; // none: unreadable
        bool mic;
        Ticks length; // the output, all of the recording
        bool screenPlays; // the screen track covers it all (its last picture holds)
    } cases[] = {
        {"whole screen alone: its own end", videoFile(0, 10), false, 6000, true},
        {"whole screen, longer sound: the sound's end", videoFile(0, 10), true, 7500, true},
        {"screen cut short: what is left of anything", cut(videoFile(0, 4)), true, 7500, true},
        {"screen cut short, nothing else", cut(videoFile(0, 4)), false, 2400, true},
        {"empty screen", videoFile(0, 0), true, 7500, false},
        {"unreadable screen", std::nullopt, true, 7500, false},
        {"a sound file where the screen should be", soundFile(0, 10), true, 7500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMedia media;
        if (c.screen)
            media.files["screen.mov"] = *c.screen;
        if (c.mic)
            media.files["mic.mov"] = soundFile(0, 12);
        const EditTimeline timeline
            = build(media, manifestWith({{"screen", 100.0}, {"mic", 100.5}}), editWith({{0, 20, 1}}));
        EXPECT_EQ(timeline.duration, c.length);
        // There is one instruction for the full length even when the screen has nothing to show,
        // so that pictures are still made while the sound plays.
        ASSERT_EQ(timeline.videoComposition.instructions.size(), 1u);
        EXPECT_DOUBLE_EQ(timeline.videoComposition.instructions[0]->timeRange.duration, ticks::toSeconds(c.length));
        const auto* screen = trackOfKind(timeline, CompositionTrack::Kind::screen);
        ASSERT_NE(screen, nullptr); // never removed
        if (c.screenPlays) {
            ASSERT_EQ(screen->pieces.size(), 1u);
            // One piece spans the whole output, even where 4 s of screen must cover 12.5 s.
            EXPECT_EQ(screen->pieces[0].output, (TickRange {0, c.length}));
        } else {
            // The track exists without pieces, which sets an unreadable screen apart from a build
            // that fails.
            EXPECT_TRUE(screen->isEmpty());
        }
        if (c.mic) {
            EXPECT_TRUE(trackOfKind(timeline, CompositionTrack::Kind::mic));
        }
    }
}

TEST(EditTimelineBuild, NothingReadableIsNoScreenTrack)
{
    // A sound file under the screen's name does not count as a screen. The test above accepts it
    // because a readable microphone is left there; here nothing is.
    for (const bool soundInScreenFile : {false, true}) {
        FakeMedia media;
        if (soundInScreenFile)
            media.files["screen.mov"] = soundFile(0, 10);
        // The microphone's file is gone too.
        try {
            build(media, manifestWith({{"screen", 1.0}, {"mic", 1.0}}), editWith({{0, 1, 1}}));
            // FAIL returns from the test and throws nothing, so the catch below cannot hide it.
            FAIL() << "built from nothing";
        } catch (const EditTimeline::Failure& failure) {
            EXPECT_EQ(failure.kind(), EditTimeline::Failure::Kind::noScreenTrack);
            EXPECT_EQ(failure.message(), "The recording has no readable screen track.");
        }
    }
}

// The rate is the smaller of the requested and the recorded one, but at least 1: 120 asked of a
// recording at 60 gives 60, and a rate of 0 on either side gives 1.
TEST(EditTimelineBuild, FrameRateNeverAboveTheRecording)
{
    const struct {
        int manifest;
        std::optional<int> requested;
        int expected;
    } cases[] = {{60, {}, 60}, {60, 30, 30}, {60, 120, 60}, {0, {}, 1}, {1, 30, 1}, {30, 0, 1}};
    for (const auto& c : cases) {
        FakeMedia media;
        media.files["screen.mov"] = videoFile(0, 10);
        const auto timeline = build(media, manifestWith({{"screen", 1.0}}, c.manifest), editWith({{0, 1, 1}}), c.requested);
        // In the failure message -1 stands for no request.
        EXPECT_EQ(timeline.videoComposition.frameRate, c.expected) << c.manifest << " " << c.requested.value_or(-1);
        EXPECT_EQ(timeline.videoComposition.renderSize, QSize(1280, 720));
    }
}

TEST(EditTimelineRenderSize, EvenSidesNeverEnlarged)
{
    // The short side is brought down to the limit and the long side follows: 1080 / 1800 = 0.6,
    // and 2880 × 0.6 = 1728. A picture already below the limit keeps its size, apart from odd
    // sides going down to even ones, 1001 × 501 to 1000 × 500. No side goes below 2, so a single
    // pixel becomes 2 × 2.
    const struct {
        QSizeF source;
        // Without a value there is no limit, and only the rounding to even sides applies.
        std::optional<double> shortSide;
        QSize expected;
    } cases[] = {
        {{2880, 1800}, 1080, {1728, 1080}},
        {{1000, 500}, 1080, {1000, 500}},
        {{1001, 501}, {}, {1000, 500}},
        {{1, 1}, 1080, {2, 2}},
        {{1080, 1920}, 720, {720, 1280}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditTimeline::renderSize(c.source, c.shortSide), c.expected) << c.source.width();
}

// Both fades lie inside the muted range, so the sound around it keeps its full level. A fade takes
// 0.05 s, or 30 ticks. The second range lasts 0.06 s, or 36 ticks, too short for two such fades,
// so each takes half of it, 18 ticks.
TEST(AudioMix, MutedRangesFadeOutAndBackIn)
{
    // One segment from 0 at speed 1, so source times and output times are the same here.
    EditModel edit = editWith({{0, 20, 1}});
    edit.audio.volume = 0.8;
    edit.audio.mutes = {{10, 11, 1}, {15, 15.06, 1}};
    const auto muted = EditTimeline::mutedOutputRanges(edit);
    ASSERT_EQ(muted.size(), 2u);
    const auto p = EditTimeline::recordedSoundParameters(7, edit.audio.volume, muted);
    EXPECT_EQ(p.trackID, 7);
    EXPECT_FLOAT_EQ(p.volume, 0.8f);
    const std::vector<VolumeRamp> expected {
        {{6000, 30}, 0.8f, 0}, {{6570, 30}, 0, 0.8f}, // 10.00–10.05, 10.95–11.00
        {{9000, 18}, 0.8f, 0}, {{9018, 18}, 0, 0.8f}, // 0.03 s each
    };
    EXPECT_EQ(p.ramps, expected);
    // Halfway through a ramp the gain is half the volume: 10.025 s is the middle of 10.00–10.05,
    // and 15.045 s the middle of the fade back in, 15.03–15.06. Between ramps the last level
    // holds, 0 at 10.5 s and 0.8 at 11.2 s.
    const struct {
        double t;
        float gain;
    } levels[] = {{0, 0.8f}, {9.99, 0.8f}, {10.025, 0.4f}, {10.5, 0}, {10.975, 0.4f}, {11.2, 0.8f}, {15.045, 0.4f}};
    for (const auto& l : levels)
        EXPECT_NEAR(p.gainAt(l.t), l.gain, 1e-5) << l.t;

    // Without mutes: one level and no ramps.
    EXPECT_TRUE(EditTimeline::recordedSoundParameters(1, 0.8, {}).ramps.empty());
}

TEST(AudioMix, MutedOutputRangesFollowTheCuts)
{
    // Mutes are given in source time and expected in output time. The mute 3…7 s loses the cut 4…6
    // s: its parts land at 3…4 and 4…5 and must become one range, because two would each get their
    // own fades and let sound through at the join. At speed 2 the range 4…6 s shrinks to 2…3 s.
    const struct {
        const char* name;
        QList<SourceRange> segments;
        QList<SourceRange> mutes;
        std::vector<std::pair<double, double>> expected;
    } cases[] = {
        {"touching ranges merge", {{0, 20, 1}}, {{2, 4, 1}, {4, 6, 1}}, {{2, 6}}},
        {"inside a cut: nothing", {{0, 4, 1}, {6, 10, 1}}, {{4.5, 5.5, 1}}, {}},
        {"across a cut: merged where they meet", {{0, 4, 1}, {6, 10, 1}}, {{3, 7, 1}}, {{3, 5}}},
        {"at speed 2", {{0, 10, 2}}, {{4, 6, 1}}, {{2, 3}}},
    };
    for (const auto& c : cases) {
        EditModel edit = editWith(c.segments);
        edit.audio.mutes = c.mutes;
        EXPECT_EQ(EditTimeline::mutedOutputRanges(edit), c.expected) << c.name;
    }
}

TEST(AudioMix, AddedClipsPlaceOnTheEditedTimeline)
{
    // Clip files must exist inside the bundle to be opened at all.
    QTemporaryDir root;
    // Resolves links in the temporary folder's own path, so that the only link left in play is the
    // one this test makes.
    const QString folder = QFileInfo(root.path()).canonicalFilePath() + "/R.orrec";
    ASSERT_TRUE(QDir().mkpath(folder + "/audio"));
    // The files are empty: they only need to exist, as lengths come from the fake. The third lands
    // beside the bundle, not in it.
    for (const char* name : {"audio/a.m4a", "audio/short.m4a", "../secret.m4a"}) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Its path is inside the bundle but its target is not, so a check of the path's text alone
    // would let it through.
    ASSERT_TRUE(QFile::link(QDir(folder).filePath("../secret.m4a"), folder + "/audio/link.m4a"));
    FakeMedia media;
    media.root = folder;
    media.files["audio/a.m4a"] = soundFile(0, 60);
    media.files["audio/short.m4a"] = soundFile(0.5, 3);
    // Known to the fake on purpose: if it were opened it would succeed and add a track, which the
    // counts below would show.
    media.files["../secret.m4a"] = soundFile(0, 60);
    // The output: source 0…40 and 50…80, 70 s in all.
    EditModel edit = editWith({{0, 40, 1}, {50, 80, 1}});
    // The start is in source time, like the segments, and not in output time.
    const auto clip = [](QString file, double start, double volume) {
        return AudioClip(QUuid::createUuid(), file, file, start, 1, volume);
    };
    // Source 60 s lies 10 s into the second segment, so it plays at output 40 + 10 = 50 s, or tick
    // 30000. Source 45 s was cut away, so that clip moves to the start of the next segment at
    // output 40 s, or tick 24000.
    edit.audio.clips = {
        clip("audio/a.m4a", 60, 0.5), // output 50 s: only 20 s fit
        clip("audio/gone.m4a", 1, 1), // deleted from the bundle
        clip("audio/short.m4a", 45, 1), // inside the cut: the next segment's start
        clip("audio/a.m4a", 90, 1), // after the last segment
        clip("../secret.m4a", 1, 1), // outside the bundle: never opened
        clip("audio/link.m4a", 1, 1), // leads out of it
        clip(QDir(folder).filePath("audio/a.m4a"), 1, 1), // absolute
    };
    Composition composition;
    const auto parameters = EditTimeline::addClips(edit, folder, composition, ticks::fromSeconds(70), media.probe());
    EXPECT_FALSE(media.probed.contains("../secret.m4a"));
    // An absolute path to "audio/a.m4a" would be noted under the same name as the relative one, so
    // the names alone could not show that it was opened. The count can.
    EXPECT_EQ(media.probed.size(), 3);
    ASSERT_EQ(parameters.size(), 2u);
    // Parameters and tracks come in the same order, one of each per placed clip, which the indexes
    // below rely on.
    ASSERT_EQ(composition.tracks().size(), 2u);
    EXPECT_FLOAT_EQ(parameters[0].volume, 0.5f);
    EXPECT_TRUE(parameters[0].ramps.empty());
    const auto& first = composition.tracks()[0];
    EXPECT_EQ(first.id, parameters[0].trackID);
    EXPECT_EQ(first.kind, CompositionTrack::Kind::clip);
    ASSERT_EQ(first.pieces.size(), 1u);
    // Of the clip's 60 s, only the 20 s up to the end of the output at 70 s are placed, 12000
    // ticks.
    EXPECT_EQ(first.pieces[0].output, TickRange::fromBounds(30000, 42000));
    EXPECT_EQ(first.pieces[0].source, TickRange::fromBounds(0, 12000));
    const auto& second = composition.tracks()[1];
    EXPECT_EQ(second.pieces[0].output, TickRange::fromBounds(24000, 25800));
    EXPECT_EQ(second.pieces[0].source, TickRange::fromBounds(300, 2100)); // from the track's own start
}

TEST(RecordingTracks, SaysWhichTrackIsDamagedAndHowMuchIsLeft)
{
    FakeMedia media;
    // Cut short at 12.34 s, which the notice rounds to 12.3.
    media::MediaInfo screen = videoFile(0, 12.34);
    screen.truncated = true;
    media.files["screen.mov"] = screen;
    media.files["system.mov"] = soundFile(0, 24);
    media.files["mic.mov"] = soundFile(0, 0); // opens, holds nothing
    // "camera.mov" is gone; "extra.mov" never received a sample and is not looked at.
    const auto manifest
        = manifestWith({{"screen", 10.0}, {"system", 10.0}, {"mic", 10.0}, {"camera", 10.5}, {"extra", std::nullopt}});
    const RecordingTracks tracks = RecordingTracks::check({bundle, manifest}, media.probe());
    EXPECT_FALSE(media.probed.contains("extra.mov"));
    // One damaged track is enough.
    EXPECT_FALSE(tracks.isIntact());
    EXPECT_EQ(tracks.length(), 24.0); // the screen's last picture holds while the sound goes on
    // Lists only the damaged tracks, the screen first; the system sound is whole and not named. A
    // file that opens but is empty and a file that is gone get the same words.
    EXPECT_EQ(tracks.notice(),
        orlentis::testing::shownNumbers(
            "Some tracks of this recording are damaged. The editor uses what can still be read.\n\n"
            "Screen: only the first 12.3 seconds can be read.\n"
            "Microphone: nothing in it can be read.\n"
            "Camera: nothing in it can be read."));
    // Must hold before the next line, which follows the pointer.
    ASSERT_TRUE(tracks.track("camera"));
    EXPECT_EQ(tracks.track("camera")->details, "No such file"); // the library's words stay in the details

    media.files["screen.mov"] = videoFile(0, 24);
    media.files["mic.mov"] = soundFile(0, 24);
    // 23.5 s are enough: the camera started 0.5 s after the screen, so it ends at 24 s on the
    // screen's clock.
    media.files["camera.mov"] = videoFile(0, 23.5);
    const RecordingTracks whole = RecordingTracks::check({bundle, manifest}, media.probe());
    // "extra" is still in the manifest without a start, so a track that never received a sample
    // does not count as damage.
    EXPECT_TRUE(whole.isIntact());
    EXPECT_EQ(whole.notice(), "");
    EXPECT_EQ(whole.length(), 24.0);

    media.files.remove("screen.mov");
    const RecordingTracks noScreen = RecordingTracks::check({bundle, manifest}, media.probe());
    // With a single damaged track the opening sentence is in the singular, and a screen with
    // nothing readable adds what is shown instead.
    EXPECT_EQ(noScreen.notice(),
        "A track of this recording is damaged. The editor uses what can still be read.\n\n"
        "Screen: nothing in it can be read; the background shows in its place.");
    // The length now comes from the other tracks. They are still placed against the screen's
    // start, which the manifest keeps although the file is gone.
    EXPECT_EQ(noScreen.length(), 24.0);
}

// A track file the user may not read is not called damaged: the notice says
// that permission is lacking. Read as an ordinary user from a bundle the
// recorder's own writers made, so that the system really refuses.
TEST(RecordingTracks, ATrackTheUserMayNotReadIsNotCalledDamaged)
{
    orlentis::testing::OpenTemporaryFolder dir;
    // Hides the file-level constant of the same name: in this test `bundle` is a real folder on
    // disk.
    const QString bundle = dir.filePath(QStringLiteral("Recording.orrec"));
    orlentis::testing::RecordedBundle recorded;
    recorded.seconds = 2;
    recorded.screenSize = QSize(320, 180);
    const RecordingManifest manifest = orlentis::testing::writeRecordedBundle(bundle, recorded);
    // The files must belong to the user that will read them and start out readable, so that a
    // refusal can only come from the modes set for each case.
    for (const QString& name : QDir(bundle).entryList(QDir::Files))
        orlentis::testing::giveToUnprivilegedUser(QDir(bundle).filePath(name), 0644);
    // A folder also needs its execute bits, or none of the files in it could be reached.
    orlentis::testing::giveToUnprivilegedUser(bundle, 0755);

    struct Case {
        QStringList forbidden; // track files the user may not read
        QString notice;
    };
    // One forbidden track and several get different opening sentences, and only the screen's line
    // says what appears in its place.
    const Case cases[] = {
        {{QStringLiteral("mic.mov")},
            QStringLiteral("A track of this recording can\u2019t be read: you don\u2019t have permission to read it. The "
                           "editor uses what it can read.\n\nMicrophone: you don\u2019t have permission to read it.")},
        {{QStringLiteral("screen.mov"), QStringLiteral("camera.mov")},
            QStringLiteral("Some tracks of this recording can\u2019t be read: you don\u2019t have permission to read them. "
                           "The editor uses what it can read.\n\nScreen: you don\u2019t have permission to read it; the "
                           "background shows in its place.\nCamera: you don\u2019t have permission to read it.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forbidden.join(' ').toStdString());
        for (const QString& file : c.forbidden)
            orlentis::testing::giveToUnprivilegedUser(QDir(bundle).filePath(file), 0000);
        // Permission bits do not stop a privileged process, so the check has to run as an ordinary
        // user to be refused at all.
        const bool ran = orlentis::testing::runUnprivileged([&] {
            // No probe is passed here, so the real files are read and not a fake.
            const RecordingTracks tracks = RecordingTracks::check({bundle, manifest});
            EXPECT_EQ(tracks.notice(), c.notice);
            for (const RecordingTracks::Track& track : tracks.tracks()) {
                const bool forbidden = c.forbidden.contains(track.name + QStringLiteral(".mov"));
                // Compared in both directions: each forbidden file must be reported as such, and
                // no other track may be.
                EXPECT_EQ(track.state == RecordingTracks::Track::State::forbidden, forbidden) << track.name.toStdString();
                EXPECT_EQ(track.isReadable(), !forbidden) << track.name.toStdString();
            }
        });
        ASSERT_TRUE(ran) << "could not become an ordinary user";
        // Restores the modes, or the microphone forbidden in the first case would also appear in
        // the second one's notice.
        for (const QString& file : c.forbidden)
            orlentis::testing::giveToUnprivilegedUser(QDir(bundle).filePath(file), 0644);
    }
}
