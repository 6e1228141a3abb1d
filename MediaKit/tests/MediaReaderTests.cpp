// Reading movies back: pictures and sound in order and after seeking, the
// facts of a file, and refusal of anything that is not a plain local file.
#include "MediaKit/MediaReader.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/testing/TestMovie.h"
#include "MediaKit/Transcoder.h"
#include "testsupport/FifoWatchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace orlentis;
using namespace orlentis::media;

namespace {

// Reads movies back through MediaReader and checks the facts, pictures, sound, seeking and
// refusals, along with the sizes Transcoder picks. One default test movie is encoded for the whole
// suite and shared, while tests that need other material add files to the same folder, so their
// names must not collide. Tests open readers of their own, because a reader moves forward as
// pictures or sound are taken from it. The size test needs no file and runs outside the fixture.
class MediaReaderTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so encoding is paid for once. The empty settings
    // give the default movie, which the tests expect to be 320x240, one second long at 25 pictures
    // a second, with stereo sound.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        writeTestMovie(folder->filePath("clip.mov"), {});
    }
    // Deleting the QTemporaryDir also removes the folder with everything the tests put there.
    static void TearDownTestSuite() { delete folder; }
    static QString clip() { return folder->filePath("clip.mov"); }
    // Puts the bytes in the shared folder and returns the full path. The QFile closes as the
    // function returns, so the bytes are written out before the caller opens the path.
    static QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder->filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }
    static inline QTemporaryDir* folder = nullptr;
};

TEST_F(MediaReaderTest, DescribesTheFile)
{
    MediaReader reader(clip());
    const MediaInfo& info = reader.info();
    EXPECT_NEAR(info.duration, 1.0, 0.05);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->width, 320);
    EXPECT_EQ(info.video->height, 240);
    EXPECT_EQ(info.video->codec, "h264");
    EXPECT_NEAR(info.video->frameRate, 25, 0.01);
    EXPECT_EQ(info.video->rotation(), 0);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->sampleRate, 48000);
    EXPECT_EQ(info.audio->channels, 2);
}

TEST_F(MediaReaderTest, ReadsEveryPictureInOrderAtTheAskedSize)
{
    MediaReader reader(clip());
    int count = 0;
    // Starts below zero so that the first picture, at time 0, also counts as later than the last.
    double last = -1;
    while (auto picture = reader.nextPicture(160, 120)) {
        EXPECT_EQ(picture->width, 160);
        EXPECT_EQ(picture->height, 120);
        EXPECT_EQ(picture->byteCount(), 160u * 120 * 4);
        EXPECT_GT(picture->time, last);
        last = picture->time;
        ++count;
    }
    EXPECT_EQ(count, 25);
    // Picture 25 starts at 24/25 = 0.96, one picture's length before the end of the movie.
    EXPECT_NEAR(last, 24 / 25.0, 0.001);
    // The moving bar of the first picture is white; the gradient beside it is not.
    MediaReader again(clip());
    const auto first = again.nextPicture();
    ASSERT_TRUE(first);
    // The pixel at x = 8, y = 100 in the full-size picture, found through the stride as rows may
    // be padded.
    const std::uint8_t* bar = first->data.data() + 100 * first->strides[0] + 8 * 4;
    EXPECT_GT(bar[0], 230);
    EXPECT_GT(bar[1], 230);
    EXPECT_GT(bar[2], 230);
    EXPECT_EQ(bar[3], 255);
}

TEST_F(MediaReaderTest, SeeksToThePictureShownAtATimeAndToTheSoundThere)
{
    MediaReader reader(clip());
    // 0.52 is exactly the start of picture 13 at 25 a second, so that picture itself must come,
    // not the one before.
    reader.seek(0.52);
    const auto picture = reader.nextPicture();
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->time, 0.52, 0.001);
    reader.seek(0.5); // between two pictures: the one still showing
    EXPECT_NEAR(reader.nextPicture()->time, 0.48, 0.001);
    // Goes backwards after pictures were already decoded.
    reader.seek(0);
    EXPECT_NEAR(reader.nextPicture()->time, 0, 0.001);

    // A fresh reader, so that the sound's position comes from its own seek alone.
    MediaReader sound(clip());
    sound.seek(0.5);
    const auto buffer = sound.nextSound();
    ASSERT_TRUE(buffer);
    EXPECT_NEAR(buffer->time, 0.5, 0.01);
}

TEST_F(MediaReaderTest, SeekingIntoAStillStretchGivesThePictureStillShowing)
{
    // A screen that changes now and then, written as the capture engine
    // writes it: a fragmented movie cut every half second, a picture only
    // when the screen changes, each with one frame's duration at 60 fps
    // however long it stays on screen.
    const QString path = folder->filePath("still.mov");
    // When the screen changes and to which grey. The times do not fall on the half-second cuts,
    // except 2.5, where a change and a cut meet.
    const struct {
        double time;
        std::uint8_t grey;
    } changes[] = {{0, 40}, {1.02, 250}, {2.02, 120}, {2.5, 190}};
    {
        MovieWriter::Options options;
        options.fragmented = true;
        options.fragmentSeconds = 0;
        MovieWriter writer(path, options);
        MovieWriter::VideoSettings video;
        video.width = 64;
        video.height = 36;
        video.frameRate = 60;
        video.preset = QStringLiteral("ultrafast");
        video.realTime = PictureQuality {};
        writer.addVideo(video);
        writer.start();
        std::vector<std::uint8_t> pixels(64 * 36 * 4);
        double cut = 0.5;
        for (const auto& change : changes) {
            // Makes the cuts that are due before the change is written: 0.5 and 1.0 before 1.02,
            // 1.5 and 2.0 before 2.02, and 2.5 before the change at 2.5, which therefore comes
            // after its cut.
            for (; cut <= change.time; cut += 0.5)
                writer.cutFragment();
            std::fill(pixels.begin(), pixels.end(), change.grey);
            writer.appendVideo(FrameView::packed(PixelFormat::bgrx, 64, 36, pixels.data(), 64 * 4), change.time);
        }
        writer.finish();
    }

    // The picture on screen at t: the last change at or before it.
    const auto shownAt = [&](double t) {
        // The tiny margin keeps rounding from missing a change at exactly t. For 2.49 the answer
        // is index 2, for 2.5 index 3.
        std::size_t shown = 0;
        for (std::size_t i = 0; i < std::size(changes); ++i)
            if (changes[i].time <= t + 1e-9)
                shown = i;
        return shown;
    };
    MediaReader reader(path);
    // Covers times inside fragments, on cuts, on changes and just before them. The last two jump
    // back, after reading on from 2.5 and 2.9 has reached the end, so a seek must also revive a
    // finished reader.
    for (double t : {0.0, 0.5, 1.0, 1.019, 1.02, 1.5, 2.0, 2.02, 2.3, 2.49, 2.5, 2.9, 0.2, 1.6}) {
        SCOPED_TRACE(t);
        reader.seek(t);
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture);
        const std::size_t shown = shownAt(t);
        EXPECT_NEAR(picture->time, changes[shown].time, 1e-4);
        // The greys lie at least 60 apart, so a tolerance of 6 absorbs the encoder's loss without
        // taking one picture for another.
        EXPECT_NEAR(meanBrightness(*picture), changes[shown].grey, 6);
        // Reading on gives the next change.
        const auto next = reader.nextPicture();
        if (shown + 1 < std::size(changes)) {
            ASSERT_TRUE(next);
            EXPECT_NEAR(next->time, changes[shown + 1].time, 1e-4);
        } else {
            EXPECT_FALSE(next);
        }
    }
}

TEST_F(MediaReaderTest, ReadsAllTheSoundAtTheAskedRateAndChannels)
{
    MediaReader reader(clip());
    qint64 frames = 0;
    float peak = 0;
    // The file holds 48000 Hz stereo, so this asks for resampling and mixing together.
    while (auto sound = reader.nextSound(44100, 1)) {
        EXPECT_EQ(sound->channels, 1);
        frames += sound->frameCount();
        for (float s : sound->samples)
            peak = std::max(peak, std::abs(s));
    }
    EXPECT_NEAR(double(frames) / 44100, 1.0, 0.05);
    // Two equal channels at 0.25, each weighted by 1/sqrt(2), add up to about 0.354. A plain
    // average would stay at 0.25, outside the tolerance.
    EXPECT_NEAR(peak, 0.25 * std::sqrt(2.0), 0.05); // both channels mixed down
}

TEST_F(MediaReaderTest, RefusesFilesThatPointElsewhereAndFilesThatAreNoMedia)
{
    // The lists name a movie that exists and plays, so a reader that followed them would succeed
    // and fail this test.
    const QString target = clip().toUtf8();
    const QString cases[] = {
        write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + target.toUtf8() + "\n#EXT-X-ENDLIST\n"),
        write("list.mov", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/x.ts\n"),
        write("list.ffconcat", "ffconcat version 1.0\nfile '" + target.toUtf8() + "'\n"),
        write("notes.mov", QByteArray(4096, 'x')),
        write("empty.mp4", {}),
        folder->filePath("missing.mov"),
    };
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        // The variable needs its name: MediaReader(path) alone as a statement would declare a new
        // variable called path and open nothing.
        EXPECT_THROW(MediaReader reader(path), MediaError);
        EXPECT_THROW(Transcoder transcoder(path), MediaError);
    }
}

TEST_F(MediaReaderTest, ANameThatLooksLikeAUrlIsStillALocalFile)
{
    // A folder really named "http:" makes the end of the path read like a web address while the
    // file stays on disk.
    QDir(folder->path()).mkpath("http:");
    const QString odd = folder->filePath("http:/clip.mov");
    ASSERT_TRUE(QFile::copy(clip(), odd));
    MediaReader reader(odd);
    EXPECT_TRUE(reader.info().video);
}

TEST_F(MediaReaderTest, AFifoFailsAtOnceAndAnOpenedFileIsReadFromWhatWasOpened)
{
    // Opening a FIFO waits for a writer that never comes.
    const QString fifo = folder->filePath("pipe.mov");
    ASSERT_TRUE(orlentis::testing::plantFifo(fifo));
    {
        orlentis::testing::FifoWatchdog watchdog({fifo});
        try {
            MediaReader::probe(fifo);
            ADD_FAILURE() << "probed";
        } catch (const MediaError& error) {
            // The message gives the file's name without its folder.
            EXPECT_EQ(error.message(), "\u201Cpipe.mov\u201D is not a regular file.");
        }
        EXPECT_THROW(MediaReader reader(fifo), MediaError);
        EXPECT_THROW(Transcoder transcoder(fifo), MediaError);
        EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
    }

    // FFmpeg reads the file that was opened and checked, never the path
    // again: a FIFO put in its place afterwards changes nothing.
    const QString path = folder->filePath("swapped.mov");
    ASSERT_TRUE(QFile::copy(clip(), path));
    MediaReader reader(path);
    // On Linux, removing a file takes away its name only; the data lasts as long as a descriptor
    // is open. The reader must therefore be made before this line.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(orlentis::testing::plantFifo(path));
    orlentis::testing::FifoWatchdog watchdog({path});
    int pictures = 0;
    while (reader.nextPicture(80, 60))
        ++pictures;
    EXPECT_EQ(pictures, 25);
    // Going back to the start needs data from the beginning again, which must also come from the
    // file already open.
    reader.seek(0);
    EXPECT_TRUE(reader.nextSound());
    EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
}

TEST(TranscoderSize, FitsTheBoxOrientedLikeThePictureNeverEnlargesAndKeepsSidesEven)
{
    struct Case {
        int width, height;
        // Without a box the size is kept, apart from rounding odd sides down to even.
        std::optional<QSize> box;
        QSize expected;
    };
    const QSize fullHD(1920, 1080), ultraHD(3840, 2160);
    // The box turns with the picture, so 1440x2560 gets 1080x1920, and a square is bound by the
    // short side. Otherwise the smaller ratio decides: 4000x3000 scales by 1080/3000 = 0.36 to
    // 1440x1080. Rounding goes down to even: 4096x2160 scales by 3840/4096 to a height of 2025,
    // hence 2024.
    const Case cases[] = {
        {1280, 720, std::nullopt, {1280, 720}},
        {321, 241, std::nullopt, {320, 240}},
        {1920, 1080, fullHD, {1920, 1080}},
        {1280, 720, fullHD, {1280, 720}},
        {2560, 1440, fullHD, {1920, 1080}},
        {1440, 2560, fullHD, {1080, 1920}},
        {2560, 2560, fullHD, {1080, 1080}},
        {5120, 2880, ultraHD, {3840, 2160}},
        {3840, 2160, ultraHD, {3840, 2160}},
        {4000, 3000, fullHD, {1440, 1080}},
        {2000, 1001, fullHD, {1920, 960}},
        {4096, 2160, ultraHD, {3840, 2024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(Transcoder::outputSize(c.width, c.height, c.box), c.expected);
    }
}

TEST_F(MediaReaderTest, PicturesOfAnyWidthStayInsideTheirBuffer)
{
    // swscale's vector code writes whole blocks of pixels: a row whose width
    // is not a multiple of 16 ran past the end of the last row's buffer and
    // broke the heap (caught when the picture was freed).
    for (const int width : {300, 302, 330}) {
        SCOPED_TRACE(width);
        TestMovie movie;
        movie.width = width;
        movie.height = 200;
        movie.seconds = 0.4;
        movie.sound = false;
        const QString path = folder->filePath(QStringLiteral("width-%1.mov").arg(width));
        writeTestMovie(path, movie);
        MediaReader reader(path);
        int count = 0;
        while (auto picture = reader.nextPicture()) {
            EXPECT_EQ(picture->width, width);
            // Rows may be longer than their pixels, and byteCount() includes that padding, so code
            // that walks the data must step by the stride.
            EXPECT_GE(picture->strides[0], width * 4);
            EXPECT_EQ(picture->byteCount(), size_t(picture->strides[0]) * 200);
            ++count;
        }
        // 0.4 seconds at 25 pictures a second.
        EXPECT_EQ(count, 10);
    }
}

} // namespace
