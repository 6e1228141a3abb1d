// The editor's player and film strip on recordings written by the recorder's
// own writers: seeks in a burst, replacing the item while playing, pictures
// following the clock, no picture mapping memory of its own under the
// application's memory settings, and film-strip pictures over still stretches.
#include "EditorKit/render/RenderScene.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/FilmStrip.h"
#include "EditorUI/PreviewPlayer.h"
#include "EditorUI/testing/StillScreen.h"
#include "MediaKit/VideoTrackReader.h"
#include "OrlentisCore/ProcessMemory.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingBundle/RecordingInspector.h"
#include "RecordingBundle/RecordingTracks.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

class PreviewPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new QTemporaryDir;
        bundle = QDir(root->path()).filePath("Flash.orrec");
        orlentis::testing::RecordedBundle recipe; // as the recorder writes it
        recipe.seconds = 3;
        recipe.camera = false;
        recipe.micOffset = 0;
        manifest = new RecordingManifest(orlentis::testing::writeRecordedBundle(bundle, recipe));
    }
    static void TearDownTestSuite()
    {
        delete manifest;
        delete root;
    }

    static PreviewPlayer::Item item(const EditModel& edit = EditModel(3, true, Background()))
    {
        auto scene = std::make_shared<const RenderScene>(OpenedRecording {bundle, *manifest}, edit);
        return std::make_shared<const EditTimeline>(
            EditTimeline::build({bundle, *manifest}, edit, QSize(320, 180), scene, std::nullopt));
    }

    // Mean brightness of the picture's centre, 0…255.
    static int brightness(const QImage& image)
    {
        const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
        return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
    }

    static inline QTemporaryDir* root = nullptr;
    static inline QString bundle;
    static inline RecordingManifest* manifest = nullptr;
};

TEST_F(PreviewPlayerTest, ABurstOfSeeksPresentsOnlyTheLast)
{
    PreviewPlayer player(nullptr);
    player.replaceCurrentItem(item());
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.statistics().presented == 1; }));
    for (int i = 1; i <= 10; ++i)
        player.seek(i * 0.25);
    EXPECT_DOUBLE_EQ(player.currentTime(), 2.5); // at once, without waiting for the picture
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentFrameTime() == 2.5; }));
    orlentis::testing::processEvents(300);
    EXPECT_EQ(player.statistics().presented, 2);

    // The flash at 1 s is seen exactly there, not a frame off.
    player.seek(1.02);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentFrameTime() == 1.02; }));
    EXPECT_GT(brightness(player.currentFrame()), 200);
    player.seek(0.95);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentFrameTime() == 0.95; }));
    EXPECT_LT(brightness(player.currentFrame()), 100);
}

TEST_F(PreviewPlayerTest, ReplacingTheItemWhilePlayingKeepsRateAndPosition)
{
    PreviewPlayer player(nullptr);
    player.replaceCurrentItem(item());
    player.seek(0.5);
    player.play();
    EditModel changed(3, true, Background());
    changed.background.padding = 0.1;
    const PreviewPlayer::Item next = item(changed);
    orlentis::testing::processEvents(200);
    const double before = player.currentTime();
    player.replaceCurrentItem(next);
    EXPECT_EQ(player.rate(), 1);
    EXPECT_NEAR(player.currentTime(), before, 0.2);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentTime() > before + 0.3; }));
    player.pause();
}

// A clip at 1.5× plays with its sound stretched to the same pitch; the
// stretch filters read the speed as text, also under a decimal-comma locale
// (the test command runs the editor's tests under one too).
TEST_F(PreviewPlayerTest, AClipAtAFractionalSpeedPlaysWithItsSound)
{
    PreviewPlayer player(SoundOutput::system());
    EditModel edit(3, true, Background());
    edit.segments = {{0, 3, 1.5}};
    player.replaceCurrentItem(item(edit));
    player.play();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentTime() >= 1.5; }, 15000));
    if (qEnvironmentVariableIsSet("PULSE_SERVER")) {
        EXPECT_TRUE(player.hasSoundClock());
    }
    player.pause();
}

TEST_F(PreviewPlayerTest, PicturesFollowTheClockWhilePlaying)
{
    // The sound's clock when a sound server answers (the test run's null sink).
    PreviewPlayer player(SoundOutput::system());
    player.replaceCurrentItem(item());
    player.seek(0.3);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentFrameTime() == 0.3; }));
    std::vector<double> lags;
    std::vector<double> flashes;
    QObject::connect(&player, &PreviewPlayer::frameChanged, [&] {
        lags.push_back(player.currentTime() - player.currentFrameTime());
        if (brightness(player.currentFrame()) > 200)
            flashes.push_back(player.currentFrameTime());
    });
    player.play();
    // The test run's sound server plays into a null sink.
    if (qEnvironmentVariableIsSet("PULSE_SERVER")) {
        EXPECT_TRUE(player.hasSoundClock());
    }
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentTime() >= 1.8; }, 15000));
    player.pause();
    ASSERT_GT(lags.size(), 10u);
    std::sort(lags.begin(), lags.end());
    const double frame = 1.0 / 30;
    EXPECT_GE(lags[lags.size() / 2], -0.005);
    EXPECT_LE(lags[lags.size() / 2], frame);
    // The flash (screen 1.0…1.1 s) shows while the clock, and the beep, are there.
    ASSERT_FALSE(flashes.empty());
    EXPECT_GE(flashes.front(), 1.0 - 0.001);
    EXPECT_LT(flashes.front(), 1.1);
}

// The application maps every buffer of a megabyte and more for itself (and
// unmaps it when freed): a preview picture of 960 × 540 that took memory of
// its own would fault in and give back 2 MB every frame, costing as much as
// drawing it or, on some machines, many times more. The page faults over a
// play, per picture shown, tell whether any picture does; what a picture
// costs in processor time is orlentis-bench preview-sync's to measure.
TEST(PreviewPlayerCost, PicturesMapNoMemoryOfTheirOwnWithTheApplicationsMemorySettings)
{
    ProcessMemory::configure();
    QTemporaryDir root;
    const QString bundle = QDir(root.path()).filePath("Busy.orrec");
    orlentis::testing::RecordedBundle recipe; // a screen that changes at every tick
    recipe.seconds = 4;
    recipe.screenSize = {960, 540};
    recipe.camera = false;
    recipe.mic = false;
    const RecordingManifest manifest = orlentis::testing::writeRecordedBundle(bundle, recipe);
    const EditModel edit(recipe.seconds, true, Background());
    auto scene = std::make_shared<const RenderScene>(OpenedRecording {bundle, manifest}, edit);
    const auto item = std::make_shared<const EditTimeline>(
        EditTimeline::build({bundle, manifest}, edit, QSize(960, 540), scene, std::nullopt));

    const auto pageFaults = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return int64_t(usage.ru_minflt);
    };
    PreviewPlayer player(nullptr);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.statistics().presented >= 1; }, 15000));
    const int64_t shownBefore = player.statistics().presented;
    const int64_t faultsBefore = pageFaults();
    QEventLoop loop;
    QObject::connect(&player, &PreviewPlayer::timeChanged, &loop, [&](double time) {
        if (time >= 3.5)
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    player.play();
    loop.exec();
    player.pause();
    ASSERT_GE(player.currentTime(), 3.5);
    const int64_t faults = pageFaults() - faultsBefore;
    const int64_t shown = player.statistics().presented - shownBefore;
    ASSERT_GE(shown, 30) << player.statistics().dropped << " dropped";
    // One picture of 960 × 540 in memory of its own would take 507 pages.
    EXPECT_LT(double(faults) / double(shown), 100) << faults << " page faults for " << shown << " pictures";
}

TEST_F(PreviewPlayerTest, FilmStripHasOneSmallPicturePerTimeInOrder)
{
    const QList<double> times = EditorModel::filmStripTimes(3);
    ASSERT_EQ(times.size(), 30);
    const QList<EditorThumbnail> pictures = FilmStrip::pictures({bundle, *manifest}, times);
    ASSERT_EQ(pictures.size(), times.size());
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].time, times[i]);
        EXPECT_EQ(pictures[i].image.size(), QSize(320, 180));
    }
    // The flash (1.0…1.1 s) is in the picture of its own time only.
    EXPECT_GT(brightness(pictures[10].image), 200);
    EXPECT_LT(brightness(pictures[9].image), 100);
    EXPECT_LT(brightness(pictures[11].image), 100);

    RecordingManifest noScreen = *manifest;
    noScreen.tracks.remove("screen");
    EXPECT_TRUE(FilmStrip::pictures({QDir(root->path()).filePath("Nothing.orrec"), noScreen}, times).isEmpty());
}

// A screen that changed seldom, written by the recorder's own writers: a
// picture only where it changed, each with one frame's duration however long
// it stayed. Every film-strip picture is the one on screen at its time, the
// one the preview shows there, never the next change; the library card's
// picture (at half a second) too.
TEST(FilmStripTest, PicturesOverStillStretchesAreThoseOnScreen)
{
    QTemporaryDir root;
    const QString bundle = QDir(root.path()).filePath("Still.orrec");
    orlentis::testing::RecordedBundle recipe = orlentis::testing::stillScreenRecording({320, 180});
    recipe.plainScreen = 40;
    const RecordingManifest manifest = orlentis::testing::writeRecordedBundle(bundle, recipe);
    const OpenedRecording recording {bundle, manifest};

    const QList<double> times = EditorModel::filmStripTimes(3);
    const QList<EditorThumbnail> pictures = FilmStrip::pictures(recording, times);
    ASSERT_EQ(pictures.size(), times.size());
    const auto white = [](const QImage& image) {
        const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
        return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3 > 200;
    };
    media::VideoTrackReader preview(*RecordingTracks::screenPath(recording));
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const double t = times[i];
        SCOPED_TRACE(t);
        EXPECT_EQ(white(pictures[i].image), recipe.flashing(t));
        const media::VideoFrameRef shown = preview.frameAt(t);
        ASSERT_TRUE(shown);
        const QImage frame(shown->data.data(), shown->width, shown->height, shown->strides[0], QImage::Format_ARGB32);
        EXPECT_EQ(white(pictures[i].image), white(frame));
    }

    const std::optional<QImage> card = RecordingInspector::thumbnail(bundle, QSizeF(400, 400));
    ASSERT_TRUE(card);
    EXPECT_FALSE(white(*card));
}

} // namespace
