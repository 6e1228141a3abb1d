// One edited recording exported end to end: a bundle written through the
// recorder's own track writers (screen, camera and microphone with known
// offsets; the screen flashes white and the microphone beeps at the same
// moment), an edit with a cut, a speed-2 segment, a mute and a zoom, written
// as a 720p MP4 and read back; then the same export cancelled half-way, the
// GIF path and its pace, an empty edit, a recording that ends on a still
// screen, recordings whose tracks are damaged, and a black screen's short
// flashes in a GIF.
#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/session/EditSession.h"
#include "EditorKit/frames/FrameSource.h"
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "RecordingBundle/RecordingInspector.h"
#include "RecordingBundle/RecordingTracks.h"
#include "EditorKit/testing/TestScene.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "EditorKit/testing/Printing.h"
#include "RecorderKit/testing/RecordedBundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace orlentis;

namespace {

// Made once: encoding the fixture is the slow part.
class ExportTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* root = nullptr;
    static inline QString bundle;

    static void SetUpTestSuite()
    {
        root = new QTemporaryDir;
        bundle = QDir(root->path()).filePath("Recording.orrec");
        orlentis::testing::writeRecordedBundle(bundle, orlentis::testing::RecordedBundle {});
    }

    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }

    // Kept 0…2 s at speed 1, cut 2…3 s, 3…5 s at speed 2: 3 s of output.
    static EditModel edit()
    {
        EditModel edit(5, true, Background());
        edit.segments = {{0, 2, 1}, {3, 5, 2}};
        edit.audio.mutes = {{1.5, 1.9, 1}};
        edit.zooms = {ZoomSegment(QUuid::createUuid(), 3.2, 4.8, 2, ZoomSegment::Focus::at({0.3, 0.3}))};
        return edit;
    }

    QTemporaryDir out;
};

double rms(const std::vector<float>& left, double from, double to)
{
    double sum = 0;
    const auto a = size_t(from * 48000), b = size_t(to * 48000);
    for (size_t i = a; i < b; ++i)
        sum += double(left[i]) * left[i];
    return std::sqrt(sum / double(b - a));
}

double frequency(const std::vector<float>& left, double from, double to)
{
    int crossings = 0;
    for (auto i = size_t(from * 48000) + 1; i < size_t(to * 48000); ++i)
        if ((left[i - 1] < 0) != (left[i] < 0))
            ++crossings;
    return crossings / 2.0 / (to - from);
}

// The movie's sound, left channel, at 48 kHz.
std::vector<float> leftChannel(const QString& path)
{
    std::vector<float> left;
    media::MediaReader sound(path);
    while (auto buffer = sound.nextSound(48000, 2))
        for (int i = 0; i < buffer->frameCount(); ++i)
            left.push_back(buffer->samples[size_t(i) * 2]);
    return left;
}

// Seconds to the first loud sample (the beep; the tone under it is quiet).
double firstBeep(const std::vector<float>& left)
{
    size_t beep = 0;
    while (beep < left.size() && std::abs(left[beep]) < 0.4f)
        ++beep;
    return double(beep) / 48000;
}

TEST_F(ExportTest, Mp4KeepsPicturesAndSoundTogether)
{
    std::vector<double> reports;
    const QString path = RecordingExporter::exportRecording(
        bundle, edit(),
        ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd), out.filePath("Edited.mp4"), nullptr,
        [&](double f) { reports.push_back(f); }, CancellationToken());
    EXPECT_EQ(path, out.filePath("Edited.mp4"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    const media::MediaInfo info = media::MediaReader::probe(path);
    ASSERT_TRUE(info.video && info.audio);
    EXPECT_EQ(info.video->codec, "h264");
    EXPECT_EQ(info.video->width, 1280);
    EXPECT_EQ(info.video->height, 720);
    EXPECT_EQ(info.audio->codec, "aac");
    EXPECT_EQ(info.audio->sampleRate, 48000);
    EXPECT_EQ(info.audio->channels, 2);
    EXPECT_NEAR(info.duration, 3.0, 1.0 / 30);

    // The first white picture: the flash at source 1.0 s plays at output 1.0 s.
    media::MediaReader pictures(path);
    double flash = -1;
    while (auto picture = pictures.nextPicture(64, 36)) {
        const std::uint8_t* centre = picture->data.data() + 18 * picture->strides[0] + 32 * 4;
        if (centre[0] > 200 && centre[1] > 200 && centre[2] > 200) {
            flash = picture->time;
            break;
        }
    }
    EXPECT_NEAR(flash, 1.0, 0.5 / 30);

    const std::vector<float> left = leftChannel(path);
    ASSERT_GE(left.size(), size_t(2.95 * 48000));
    EXPECT_NEAR(firstBeep(left), flash, 1.0 / 30); // within a frame of the picture
    EXPECT_GT(rms(left, 0.3, 0.9), 0.05); // the tone plays…
    EXPECT_LT(rms(left, 1.56, 1.84), 0.005); // …but not where it is muted
    EXPECT_NEAR(frequency(left, 2.2, 2.8), 440, 5); // twice as fast, same pitch
}

// Speeds that are no whole number reach the sound filters as text; they must
// read as written under any locale (the test command also runs this under a
// decimal-comma one). A cut makes 2× come out as 1.999…, 1.5 is typed.
TEST_F(ExportTest, SoundOfAClipAtAFractionalSpeedPlaysFasterAtTheSamePitch)
{
    for (const auto format : {ExportSettings::Format::mp4, ExportSettings::Format::mov}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        EditModel edit(5, true, Background());
        edit.segments = {{0, 3, 1.5}};
        const QString path = RecordingExporter::exportRecording(bundle, edit,
            ExportSettings(format, ExportSettings::Size::hd), out.filePath("Faster." + rawValue(format)), nullptr, {},
            CancellationToken());
        const media::MediaInfo info = media::MediaReader::probe(path);
        ASSERT_TRUE(info.video && info.audio);
        EXPECT_NEAR(info.duration, 2.0, 1.0 / 30);

        const std::vector<float> left = leftChannel(path);
        ASSERT_GE(left.size(), size_t(1.95 * 48000));
        EXPECT_NEAR(firstBeep(left), 1.0 / 1.5, 1.0 / 30); // the beep at source 1 s
        EXPECT_NEAR(frequency(left, 1.0, 1.9), 440, 5);
    }
}

TEST_F(ExportTest, MovIsHevcTaggedForOtherPlayers)
{
    EditModel short_ = edit();
    short_.segments = {{0, 1, 1}};
    const QString path = RecordingExporter::exportRecording(bundle, short_,
        ExportSettings(ExportSettings::Format::mov, ExportSettings::Size::hd), out.filePath("Edited.mov"), nullptr, {},
        CancellationToken());
    const media::MediaInfo info = media::MediaReader::probe(path);
    ASSERT_TRUE(info.video && info.audio);
    EXPECT_EQ(info.video->codec, "hevc");
    EXPECT_EQ(info.video->tag, "hvc1");
    EXPECT_EQ(info.audio->codec, "aac");
    EXPECT_NEAR(info.duration, 1.0, 1.0 / 30);
}

// Kept for people to watch: every layer on (gradient, padding, corners,
// shadow, pointer with ripples, a zoom, captions, the camera bubble).
TEST_F(ExportTest, EveryLayerMovieForTheArtifacts)
{
    const QString folder = QDir(out.path()).filePath("Layers.orrec");
    ASSERT_TRUE(QDir().mkpath(folder));
    render::TestScene::writeBundle(folder, QSize(1280, 720), 8);
    TestBundle recipe;
    recipe.seconds = 8;
    writeTestBundle(folder, recipe);
    const QString artifacts = qEnvironmentVariableIsEmpty("ORLENTIS_TEST_ARTIFACTS")
        ? out.path()
        : qEnvironmentVariable("ORLENTIS_TEST_ARTIFACTS");
    QFile::remove(QDir(artifacts).filePath("export-every-layer.mp4"));
    const QString path = RecordingExporter::exportRecording(folder, render::TestScene::editWithEveryLayer(8),
        ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd),
        QDir(artifacts).filePath("export-every-layer.mp4"), nullptr, {}, CancellationToken());
    const media::MediaInfo info = media::MediaReader::probe(path);
    ASSERT_TRUE(info.video && info.audio);
    EXPECT_NEAR(info.duration, render::TestScene::editWithEveryLayer(8).outputDuration(), 1.0 / 30);
}

TEST_F(ExportTest, CancelledHalfWayLeavesNothing)
{
    CancellationToken token;
    bool reportedAfterCancel = false;
    EXPECT_THROW(RecordingExporter::exportRecording(
                     bundle, edit(),
                     ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd), out.filePath("Edited.mp4"),
                     nullptr,
                     [&](double f) {
                         if (token.isCancelled())
                             reportedAfterCancel = true;
                         if (f >= 0.5)
                             token.cancel();
                     },
                     token),
        CancellationError);
    EXPECT_FALSE(reportedAfterCancel);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Where each picture of a GIF starts, in hundredths, from its delays.
std::vector<int> startsOf(const std::vector<int>& delays)
{
    std::vector<int> starts;
    int at = 0;
    for (int delay : delays) {
        starts.push_back(at);
        at += delay;
    }
    starts.push_back(at); // the end
    return starts;
}

TEST_F(ExportTest, GifFramesDelaysAndLoop)
{
    EditModel twoSeconds = edit();
    twoSeconds.segments = {{0, 2, 1}};
    const QString path = RecordingExporter::exportRecording(bundle, twoSeconds,
        ExportSettings(ExportSettings::Format::gif, ExportSettings::Size::hd, 15), out.filePath("Clip.gif"), nullptr,
        {}, CancellationToken());
    const media::MediaInfo info = media::MediaReader::probe(path);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->height, 540);
    const media::GifTiming timing = media::readGifTiming(path);
    ASSERT_EQ(timing.delays.size(), 30u);
    EXPECT_EQ(startsOf(timing.delays).back(), 200); // two seconds, not 2.1
    EXPECT_TRUE(timing.loopsForever);
}

// Pictures of one grey for each frame, for the pace of a GIF alone.
class GreyFrames : public FrameSource {
public:
    Prepared prepare(int64_t index, double) override { return std::make_shared<int64_t>(index); }
    void compose(const Prepared& prepared, render::Canvas& out) override
    {
        if (out.width() != 32 || out.height() != 18)
            out = render::Canvas(32, 18);
        const auto grey = uint8_t(*static_cast<const int64_t*>(prepared.get()) * 3);
        for (int y = 0; y < 18; ++y) {
            uint8_t* row = out.bits() + y * out.stride();
            for (int x = 0; x < 32; ++x) {
                row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = grey;
                row[x * 4 + 3] = 255;
            }
        }
    }
};

TEST(GifTiming, EveryPictureStartsWithinAHundredthOfItsTime)
{
    for (const int fps : {10, 15, 24, 30}) {
        SCOPED_TRACE(fps);
        EditTimeline timeline;
        timeline.duration = ticks::fromSeconds(2);
        timeline.videoComposition.renderSize = QSize(32, 18);
        timeline.videoComposition.frameRate = fps;
        QTemporaryDir folder;
        const QString path = folder.filePath("Pace.gif");
        GreyFrames frames;
        ExportProgress progress({});
        RecordingExporter::writeGif(timeline, frames, fps, path, progress, CancellationToken());
        const std::vector<int> delays = media::readGifTiming(path).delays;
        ASSERT_EQ(delays.size(), size_t(2 * fps));
        const std::vector<int> starts = startsOf(delays);
        for (size_t k = 0; k < starts.size(); ++k)
            EXPECT_LT(std::abs(starts[k] - 100.0 * double(k) / fps), 1.0) << "picture " << k;
    }
}

TEST_F(ExportTest, AnEmptyEditIsRefusedBeforeAnythingIsWritten)
{
    EditModel empty = edit();
    empty.segments = {{9, 12, 1}}; // past the end of the recording
    for (const auto format : {ExportSettings::Format::mp4, ExportSettings::Format::mov, ExportSettings::Format::gif}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        try {
            RecordingExporter::exportRecording(bundle, empty, ExportSettings(format, ExportSettings::Size::hd),
                out.filePath("Clip." + rawValue(format)), nullptr, {}, CancellationToken());
            FAIL() << "exported an empty edit";
        } catch (const RecordingExporter::Failure& failure) {
            EXPECT_EQ(failure.kind(), RecordingExporter::Failure::Kind::nothingToExport);
            EXPECT_EQ(failure.message(), "There’s nothing to export: the edited recording is 0 seconds long.");
        }
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // The movie writer itself refuses a timeline without a frame, as the GIF writer does.
    EditTimeline nothing;
    nothing.videoComposition.renderSize = QSize(32, 18);
    nothing.videoComposition.frameRate = 30;
    GreyFrames frames;
    ExportProgress progress({});
    for (const auto format : {ExportSettings::Format::mp4, ExportSettings::Format::gif}) {
        const QString path = out.filePath("Direct." + rawValue(format));
        try {
            if (format == ExportSettings::Format::gif)
                RecordingExporter::writeGif(nothing, frames, 30, path, progress, CancellationToken());
            else
                RecordingExporter::writeMovie(nothing, frames, format, path, progress, CancellationToken());
            FAIL() << "wrote a file without a frame";
        } catch (const RecordingExporter::Failure& failure) {
            EXPECT_EQ(failure.kind(), RecordingExporter::Failure::Kind::nothingToExport);
        }
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Every picture of a movie, small.
std::vector<media::Picture> picturesOf(const QString& path)
{
    std::vector<media::Picture> pictures;
    media::MediaReader reader(path);
    while (auto picture = reader.nextPicture(64, 36))
        pictures.push_back(std::move(*picture));
    return pictures;
}

TEST(RecordedExport, ARecordingThatEndsOnTenSecondsOfStillScreenExportsAsMp4MovAndGif)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Still.orrec");
    // Nothing changes for the last 10 s.
    orlentis::testing::writeRecordedBundle(
        bundle, {.seconds = 12, .fps = 15, .screenSize = {320, 180}, .stillFrom = 2, .camera = false});

    // The editor's new edit, the tracks and the timeline agree where it ends.
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    const EditModel edit = EditSession::loadEdit(bundle).edit;
    EXPECT_NEAR(edit.sourceDuration, 12, 1.0 / 15);
    EXPECT_EQ(RecordingTracks::length({bundle, manifest}), edit.sourceDuration);
    const EditTimeline timeline = EditTimeline::build({bundle, manifest}, edit, QSize(64, 36), nullptr, 15);
    EXPECT_NEAR(ticks::toSeconds(timeline.duration), edit.outputDuration(), 1.0 / 600);

    for (const auto format : {ExportSettings::Format::mp4, ExportSettings::Format::mov, ExportSettings::Format::gif}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QString path = RecordingExporter::exportRecording(bundle, edit, ExportSettings(format, ExportSettings::Size::hd),
            dir.filePath("Still." + rawValue(format)), nullptr, {}, CancellationToken());
        if (format == ExportSettings::Format::gif) {
            const std::vector<int> delays = media::readGifTiming(path).delays;
            EXPECT_EQ(delays.size(), size_t(12 * 15));
            EXPECT_NEAR(startsOf(delays).back(), 1200, 1);
            continue;
        }
        const media::MediaInfo info = media::MediaReader::probe(path);
        ASSERT_TRUE(info.video && info.audio);
        EXPECT_NEAR(info.duration, 12, 1.0 / 15);
        // To its last frame the still screen is shown, as it was at 2 s.
        const std::vector<media::Picture> pictures = picturesOf(path);
        ASSERT_GE(pictures.size(), size_t(12 * 15 - 1));
        EXPECT_NEAR(meanBrightness(pictures.back()), meanBrightness(pictures[size_t(3 * 15)]), 3);
        EXPECT_GT(meanBrightness(pictures.back()), 25);
    }
}

TEST(RecordedExport, ADamagedScreenExportsWhatIsLeftOfTheRecording)
{
    const struct {
        const char* name;
        double fraction; // of the screen file's bytes left
        const char* notice;
        bool screenShows; // at 0.5 s
    } cases[] = {
        {"cut to half", 0.5, "Screen: only the first ", true},
        {"emptied", 0.0, "Screen: nothing in it can be read; the background shows in its place.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString bundle = dir.filePath("Damaged.orrec");
        orlentis::testing::writeRecordedBundle(bundle, {.seconds = 6, .fps = 15, .screenSize = {320, 180}, .camera = false});
        orlentis::testing::truncateTrack(bundle, QStringLiteral("screen"), c.fraction);

        // The notice names the screen; the recording lasts as long as its
        // sound, in the library as in the editor.
        const RecordingManifest manifest = RecordingManifest::read(bundle);
        const RecordingTracks tracks = RecordingTracks::check({bundle, manifest});
        EXPECT_TRUE(tracks.notice().contains(QString::fromUtf8(c.notice))) << tracks.notice().toStdString();
        EXPECT_FALSE(tracks.notice().contains(QStringLiteral("Invalid data")));
        const EditModel whole = EditSession::loadEdit(bundle).edit;
        EXPECT_NEAR(whole.sourceDuration, 6, 0.05);
        EXPECT_EQ(tracks.length(), whole.sourceDuration);
        EXPECT_EQ(RecordingInspector::duration(bundle), whole.sourceDuration);

        EditModel trimmed = whole;
        trimmed.segments = {{0.25, 1.75, 1}}; // inside what is left of the screen
        for (const EditModel& edit : {whole, trimmed}) {
            const QString path = RecordingExporter::exportRecording(bundle, edit,
                ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd), dir.filePath("Out.mp4"),
                nullptr, {}, CancellationToken());
            const media::MediaInfo info = media::MediaReader::probe(path);
            ASSERT_TRUE(info.video && info.audio);
            EXPECT_NEAR(info.duration, edit.outputDuration(), 1.0 / 15);
            const std::vector<media::Picture> pictures = picturesOf(path);
            ASSERT_GT(pictures.size(), size_t(10));
            // The screen's dark grey, or the black of no background around nothing.
            const double brightness = meanBrightness(pictures[4]);
            if (c.screenShows)
                EXPECT_GT(brightness, 25);
            else
                EXPECT_LT(brightness, 8);
            QFile::remove(path);
        }
    }
}

TEST(RecordedExport, AChangeShowsOnTheOutputFrameNearestItsRecordedTime)
{
    // The recorder stamps each picture a moment after its capture tick, and
    // an export's frames fall on those ticks: the flash at tick n, stamped
    // `late` after it, shows from output frame n on (moved by the edit), with
    // its beep, never a frame later.
    enum class Edit { whole,
        cut,
        twice };
    const struct {
        int fps;
        double late;
        Edit edit;
        ExportSettings::Format format;
    } cases[] = {
        {24, 0.003, Edit::whole, ExportSettings::Format::mp4},
        {30, 0.00005, Edit::whole, ExportSettings::Format::mp4},
        {30, 0.003, Edit::whole, ExportSettings::Format::mp4},
        {60, 0.00005, Edit::whole, ExportSettings::Format::mp4},
        {60, 0.003, Edit::whole, ExportSettings::Format::mp4},
        {60, 0.0015, Edit::cut, ExportSettings::Format::mp4},
        {30, 0.002, Edit::twice, ExportSettings::Format::mov},
        {30, 0.002, Edit::whole, ExportSettings::Format::gif}, // 15 fps
    };
    for (const auto& c : cases) {
        const QString name = QStringLiteral("%1 fps, %2 ms late, edit %3, %4")
                                 .arg(c.fps)
                                 .arg(c.late * 1000)
                                 .arg(int(c.edit))
                                 .arg(rawValue(c.format));
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        const QString bundle = dir.filePath("Late.orrec");
        orlentis::testing::RecordedBundle recorded {.seconds = 2, .fps = c.fps, .screenSize = {160, 90}, .camera = false};
        for (int k = 1; k < 2 * c.fps; ++k)
            recorded.changes.push_back(double(k) / c.fps + c.late);
        const double flash = double(c.fps + c.fps / 3) / c.fps + c.late;
        recorded.flashes = {flash};
        recorded.beeps = {flash};
        orlentis::testing::writeRecordedBundle(bundle, recorded);

        EditModel edit = EditSession::loadEdit(bundle).edit;
        double flashOut = flash;
        if (c.edit == Edit::cut) {
            edit.segments = {{0, 0.4, 1}, {0.9, edit.sourceDuration, 1}};
            flashOut -= 0.5;
        } else if (c.edit == Edit::twice) {
            edit.segments = {{0, edit.sourceDuration, 2}};
            flashOut /= 2;
        }
        const ExportSettings settings(c.format, ExportSettings::Size::original);
        const int fps = settings.frameRate(c.fps);
        const QString path = RecordingExporter::exportRecording(bundle, edit, settings,
            dir.filePath("Late." + rawValue(c.format)), nullptr, {}, CancellationToken());

        media::MediaReader reader(path);
        std::optional<double> white;
        while (auto picture = reader.nextPicture(16, 9)) {
            if (meanBrightness(*picture) > 200) {
                white = picture->time;
                break;
            }
        }
        ASSERT_TRUE(white);
        EXPECT_EQ(std::llround(*white * fps), std::llround(flashOut * fps)) << "shown at " << *white << " s";
        if (c.format == ExportSettings::Format::gif)
            continue;
        media::MediaReader sound(path);
        std::optional<double> beep;
        while (!beep) {
            const auto buffer = sound.nextSound(48000, 1);
            if (!buffer)
                break;
            for (int i = 0; i < buffer->frameCount() && !beep; ++i)
                if (std::abs(buffer->samples[size_t(i)]) > 0.4f)
                    beep = buffer->time + double(i) / 48000;
        }
        ASSERT_TRUE(beep);
        // As in the recording, where they differ by `late`; a stretched beep starts less sharply.
        EXPECT_NEAR(*beep - *white, 0, (c.edit == Edit::twice ? 1.0 : 0.5) / fps);
    }
}

TEST(RecordedExport, EveryShortFlashOfABlackScreenShowsInTheGifAtItsTime)
{
    // A black screen, as a terminal or a dark slide is, with flashes shorter
    // than two GIF frames: each shows from within a frame of its start and
    // the screen is black again within a frame of its end.
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Dark.orrec");
    const orlentis::testing::RecordedBundle recorded {.seconds = 4.5, .fps = 30, .screenSize = {320, 180}, .plainScreen = 0, .flashes = {0.5, 1.52, 2.04, 3.3, 3.75}, .flashLength = 0.1, .camera = false};
    orlentis::testing::writeRecordedBundle(bundle, recorded);
    const ExportSettings settings(ExportSettings::Format::gif, ExportSettings::Size::original);
    const double frame = 1.0 / settings.frameRate(recorded.fps);
    const QString path = RecordingExporter::exportRecording(bundle, EditSession::loadEdit(bundle).edit, settings,
        dir.filePath("Dark.gif"), nullptr, {}, CancellationToken());

    // Where the white stretches of the GIF begin and end.
    std::vector<std::pair<double, double>> white;
    media::MediaReader reader(path);
    int pictures = 0;
    bool wasWhite = false;
    while (auto picture = reader.nextPicture(32, 18)) {
        ++pictures;
        const double brightness = meanBrightness(*picture);
        const bool isWhite = brightness > 200;
        if (isWhite && !wasWhite)
            white.emplace_back(picture->time, 0);
        if (isWhite)
            white.back().second = picture->time + frame;
        else
            EXPECT_LT(brightness, 8) << "at " << picture->time << " s";
        wasWhite = isWhite;
    }
    EXPECT_NEAR(pictures, recorded.seconds / frame, 1);
    ASSERT_EQ(white.size(), recorded.flashes.size());
    for (size_t k = 0; k < white.size(); ++k) {
        SCOPED_TRACE(recorded.flashes[k]);
        // A GIF frame starts on a whole hundredth.
        EXPECT_NEAR(white[k].first, recorded.flashes[k], frame + 0.006);
        EXPECT_NEAR(white[k].second, recorded.flashes[k] + recorded.flashLength, frame + 0.006);
    }
}

} // namespace
