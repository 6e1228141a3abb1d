// Every sample of a recording reads back at its capture time: bundles written
// through the recorder's own track writers and movie output, read with the
// media layer's readers. Pictures after still stretches of any length, with
// and without a fragment cut inside the stretch and across pauses; sound with
// the encoder's priming taken out.
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecorderKit/TrackWriter.h"

#include "MediaKit/MediaReader.h"
#include "RecordingBundle/TrackName.h"
#include "MediaKit/SoundReader.h"
#include "MediaKit/VideoTrackReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace orlentis;
using orlentis::testing::RecordedBundle;

namespace {

// The times of every picture in a track file, in order.
std::vector<double> pictureTimes(const QString& path)
{
    media::MediaReader reader(path);
    std::vector<double> times;
    while (auto picture = reader.nextPicture(16, 16))
        times.push_back(picture->time);
    return times;
}

// The file times of the pictures a video track was given at `captures`,
// `frame` seconds long each: and its last picture once more on its beat a
// frame or two before the stop, so that it lasts to the end.
std::vector<double> expectedTimes(const RecordedBundle& b, const std::vector<double>& captures, double frame)
{
    std::vector<double> times;
    std::optional<double> first;
    for (double t : captures) {
        const auto at = b.fileTime(t);
        if (!at)
            continue; // paused
        if (!first)
            first = *at;
        times.push_back(*at - *first);
    }
    // The last picture shown once more on the last frame of its beat a
    // frame or more before the end, where there is one.
    const double end = *b.fileTime(b.seconds) - first.value_or(0);
    if (!times.empty()) {
        const double frames = std::floor((end - times.back()) / frame + 1e-6) - 1;
        if (frames >= 1)
            times.push_back(times.back() + frames * frame);
    }
    return times;
}

// Times (on the file's clock) where the sound first rises above half scale
// after at least 50 ms below it.
std::vector<double> onsets(const QString& path)
{
    media::SoundReader reader(path, {48000, 1, media::SoundFormat::Sample::Float});
    std::vector<float> samples(48000);
    std::vector<double> found;
    int64_t position = std::llround(reader.startTime() * 48000);
    int64_t quietSince = position;
    for (;;) {
        const size_t got = reader.read(samples.data(), samples.size());
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i, ++position) {
            if (std::fabs(samples[i]) < 0.5)
                continue;
            if (position - quietSince > 2400)
                found.push_back(double(position) / 48000);
            quietSince = position;
        }
    }
    return found;
}

// The mean of a picture's bytes: about 255 for white, far less for the dark screen and its bar.
double brightness(const media::Picture& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.row(y);
        for (int x = 0; x < picture.width * 4; ++x)
            sum += row[x];
    }
    return sum / std::max(1, picture.width * picture.height * 4);
}

void expectTimes(const std::vector<double>& read, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ(read.size(), expected.size()) << ::testing::PrintToString(read) << " for " << ::testing::PrintToString(expected);
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_NEAR(read[i], expected[i], tolerance) << "sample " << i;
}

// Small screen and camera pictures, no sound.
RecordedBundle smallPictures(int fps)
{
    RecordedBundle b;
    b.screenSize = QSize(64, 48);
    b.cameraSize = QSize(64, 48);
    b.fps = fps;
    b.mic = false;
    return b;
}

// Every picture of the screen and camera tracks within 1 ms of its capture time.
void expectPictureTimes(const QString& bundle, const RecordedBundle& b)
{
    {
        SCOPED_TRACE("screen");
        expectTimes(pictureTimes(QDir(bundle).filePath(QStringLiteral("screen.mov"))), expectedTimes(b, b.screenTimes(), 1.0 / b.fps), 0.001);
    }
    SCOPED_TRACE("camera");
    expectTimes(pictureTimes(QDir(bundle).filePath(QStringLiteral("camera.mov"))), expectedTimes(b, b.cameraTimes(), 1.0 / 30), 0.001);
}

} // namespace

TEST(TrackTiming, PicturesKeepTheirTimesAfterStillStretches)
{
    struct Case {
        double gap;
        bool cutInside;
    };
    const Case cases[] = {{0.1, false}, {0.1, true}, {1, false}, {1, true}, {2.5, false}, {2.5, true}, {5, false},
        {5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.gap << (c.cutInside ? " with a cut inside" : ""));
        QTemporaryDir dir;
        RecordedBundle b = smallPictures(60);
        b.flashes.clear();
        b.beeps.clear();
        // A picture, a still stretch, then a few quick changes.
        b.changes = {0.0, 0.5, 0.5 + c.gap, 0.5 + c.gap + 1.0 / 60, 0.6 + c.gap};
        b.seconds = 1.0 + c.gap;
        b.cameraOffset = 0.1;
        b.cameraChanges = {0.1, 0.3, 0.3 + c.gap, 0.35 + c.gap};
        // A cut inside the still stretch, or only after the last change.
        b.cuts = c.cutInside ? std::vector<double> {0.5 + c.gap / 2} : std::vector<double> {0.9 + c.gap};
        orlentis::testing::writeRecordedBundle(dir.path(), b);
        expectPictureTimes(dir.path(), b);
    }
}

TEST(TrackTiming, PicturesKeepTheirTimesAcrossTheSessionsCadenceAndPauses)
{
    QTemporaryDir dir;
    RecordedBundle b = smallPictures(30);
    b.seconds = 9;
    b.stillFrom = 0.5; // busy, then still but for flashes
    b.flashes = {1.0, 2.0, 3.0, 4.2, 7.5};
    b.pauses = {{5.0, 6.5}};
    b.cameraChanges = {0.5, 1.5, 4.9, 6.6, 8.0};
    orlentis::testing::writeRecordedBundle(dir.path(), b);
    expectPictureTimes(dir.path(), b);

    // The frame reader shows each flash from its time on, and the last
    // picture lasts to the stop.
    media::VideoTrackReader reader(dir.filePath(QStringLiteral("screen.mov")));
    for (double flash : {2.0, 4.2, 7.5}) {
        const double at = *b.fileTime(flash);
        auto before = reader.frameAt(at - 0.002);
        auto during = reader.frameAt(at + 0.002);
        ASSERT_TRUE(before && during) << flash;
        EXPECT_LT(brightness(*before), 180) << flash;
        EXPECT_GT(brightness(*during), 240) << flash;
    }
    EXPECT_NEAR(reader.info().duration, *b.fileTime(b.seconds), 1.0 / 30 + 0.001);
}

TEST(TrackTiming, SoundKeepsItsTimesInEveryTrack)
{
    QTemporaryDir dir;
    RecordedBundle b;
    b.screenSize = QSize(64, 48);
    b.camera = false;
    b.systemSound = true;
    b.micOffset = 0.3;
    b.seconds = 8;
    b.toneLevel = 0.05;
    // Beeps at the start of an encoder frame and anywhere else, either side of fragment cuts and a pause.
    b.beeps = {0.5, 1.0, 1.85, 2.02, 3.3333, 5.8, 7.1};
    b.pauses = {{4.5, 5.5}};
    const auto manifest = orlentis::testing::writeRecordedBundle(dir.path(), b);
    for (const QString& track : {QStringLiteral("system"), QStringLiteral("mic")}) {
        SCOPED_TRACE(track.toStdString());
        const double start = track == QLatin1String("mic") ? b.micOffset : 0;
        std::vector<double> expected;
        for (double beep : b.beeps)
            if (const auto at = b.fileTime(beep))
                expected.push_back(*at - start);
        expectTimes(onsets(dir.filePath(TrackName::fileName(track))), expected, 0.001);
        ASSERT_TRUE(manifest.tracks.value(track).hostStart.has_value());
        EXPECT_NEAR(*manifest.tracks.value(track).hostStart - *manifest.tracks.value(QStringLiteral("screen")).hostStart, start, 1e-6);
    }
}

TEST(TrackTiming, AKillJustBeforeACutLosesAtMostOneFragment)
{
    // A track captured live, cut on the session's cadence. After each cut
    // the file as it stands (what a killed process leaves) must hold all but
    // what a kill just before the next cut may lose: at most fragmentSeconds.
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "sound" : "pictures");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.mov"));
        TrackWriter writer(sound ? TrackName::system : TrackName::screen, path,
            sound ? TrackWriter::Kind::audio() : TrackWriter::Kind::video(media::VideoCodec::h264, 0.08, 30));
        const double step = sound ? 0.01 : 1.0 / 30;
        int64_t n = 0;
        for (int cut = 1; cut <= 3; ++cut) {
            for (; n * step < cut * TrackWriter::cutSeconds; ++n) {
                const double t = 1000 + double(n) * step;
                if (sound) {
                    auto block = std::make_shared<CapturedSound>();
                    block->sampleRate = 48000;
                    block->channels = 2;
                    block->samples.assign(960, 0.1f);
                    writer.append(MediaSample::audio(std::move(block), t));
                } else {
                    auto picture = std::make_shared<CapturedPicture>();
                    picture->width = 64;
                    picture->height = 48;
                    picture->strides[0] = 256;
                    picture->data.assign(256 * 48, uint8_t(n));
                    writer.append(MediaSample::video(std::move(picture), t, step));
                }
                writer.queue().sync([] {});
            }
            writer.cutFragment();
            writer.queue().sync([] {});
            const media::MediaReader reader(path);
            const double readable = reader.info().start + reader.info().duration;
            EXPECT_LE((cut + 1) * TrackWriter::cutSeconds - readable, TrackWriter::fragmentSeconds) << "after cut " << cut;
        }
        writer.finish(std::nullopt);
    }
}
