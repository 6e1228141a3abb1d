// One edited recording exported end to end: a bundle made here (screen,
// camera and microphone with known offsets; the screen flashes white and the
// microphone beeps at the same moment), an edit with a cut, a speed-2
// segment, a mute and a zoom, written as a 720p MP4 and read back; then the
// same export cancelled half-way, and the GIF path.
#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/testing/TestScene.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "Printing.h"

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
        writeTestBundle(bundle, TestBundle {});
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

} // namespace

TEST_F(ExportTest, Mp4KeepsPicturesAndSoundTogether)
{
    std::vector<double> reports;
    const QString path = RecordingExporter::exportRecording(bundle, edit(),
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
        const std::uint8_t* centre = picture->pixels.data() + 18 * picture->stride + 32 * 4;
        if (centre[0] > 200 && centre[1] > 200 && centre[2] > 200) {
            flash = picture->time;
            break;
        }
    }
    EXPECT_NEAR(flash, 1.0, 0.5 / 30);

    std::vector<float> left;
    media::MediaReader sound(path);
    while (auto buffer = sound.nextSound(48000, 2))
        for (int i = 0; i < buffer->frameCount(); ++i)
            left.push_back(buffer->samples[size_t(i) * 2]);
    ASSERT_GE(left.size(), size_t(2.95 * 48000));
    size_t beep = 0;
    while (beep < left.size() && std::abs(left[beep]) < 0.4f)
        ++beep;
    EXPECT_NEAR(double(beep) / 48000, flash, 1.0 / 30); // within a frame of the picture
    EXPECT_GT(rms(left, 0.3, 0.9), 0.05); // the tone plays…
    EXPECT_LT(rms(left, 1.56, 1.84), 0.005); // …but not where it is muted
    EXPECT_NEAR(frequency(left, 2.2, 2.8), 440, 5); // twice as fast, same pitch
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
    EXPECT_THROW(RecordingExporter::exportRecording(bundle, edit(),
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
    EXPECT_EQ(timing.delays, std::vector<int>(30, 7));
    EXPECT_TRUE(timing.loopsForever);
}

TEST_F(ExportTest, EmptyGifFailsWithTheWriteError)
{
    EditModel empty = edit();
    empty.segments = {{9, 12, 1}}; // past the end of the recording
    try {
        RecordingExporter::exportRecording(bundle, empty,
            ExportSettings(ExportSettings::Format::gif, ExportSettings::Size::hd), out.filePath("Clip.gif"), nullptr,
            {}, CancellationToken());
        FAIL() << "exported an empty GIF";
    } catch (const RecordingExporter::Failure& failure) {
        EXPECT_EQ(failure.kind(), RecordingExporter::Failure::Kind::writeFailed);
    }
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
