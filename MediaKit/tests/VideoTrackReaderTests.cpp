// Frames of a track at any time: every answer must be the frame a plain
// forward decode shows at that time, also across B-frames, keyframes and
// backward jumps; colours come back as they went in.
#include "MediaKit/MediaReader.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/testing/TestMovie.h"
#include "MediaKit/VideoTrackReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace orlentis;
using namespace orlentis::media;

namespace {

constexpr double rate = 25;
constexpr int frameCount = 100; // 4 s

// Of the picture's own pixels, not the ends of its rows.
QByteArray checksum(const Picture& picture)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < picture.height; ++y)
        hash.addData(QByteArrayView(picture.row(y), qsizetype(picture.width) * 4));
    return hash.result();
}

// A movie with B-frames and a keyframe every second, as a whole file and in
// fragments (as the capture engine writes), with its reference decode.
struct Reference {
    QString path;
    std::vector<double> times;
    std::vector<QByteArray> sums;
    int forwardSeeks = 0;
};

class VideoTrackReaderTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        for (bool fragmented : {false, true}) {
            Reference& reference = references[fragmented];
            reference = {};
            reference.path = folder->filePath(fragmented ? "fragmented.mov" : "whole.mov");
            TestMovie movie;
            movie.width = 320;
            movie.height = 180;
            movie.seconds = frameCount / rate;
            movie.frameRate = rate;
            movie.sound = false;
            movie.preset = QStringLiteral("veryfast"); // reorders frames (B-frames)
            movie.keyframeInterval = 1;
            movie.fragmented = fragmented;
            writeTestMovie(reference.path, movie);

            // The reference: one reader decoding forward, frame by frame.
            VideoTrackReader reader(reference.path);
            for (int i = 0; i < frameCount; ++i) {
                const VideoFrameRef frame = reader.frameAt(i / rate);
                if (!frame)
                    break;
                reference.times.push_back(frame->time);
                reference.sums.push_back(checksum(*frame));
            }
            reference.forwardSeeks = reader.seekCount();
        }
    }
    static void TearDownTestSuite() { delete folder; }
    const Reference& reference() const { return references[GetParam()]; }
    QString path() const { return reference().path; }

    static inline QTemporaryDir* folder = nullptr;
    static inline std::map<bool, Reference> references;
};

INSTANTIATE_TEST_SUITE_P(Layouts, VideoTrackReaderTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "fragmented" : "whole"; });

TEST_P(VideoTrackReaderTest, ForwardDecodingGivesEveryFrameOnceWithoutSeeking)
{
    const std::vector<double>& times = reference().times;
    const std::vector<QByteArray>& sums = reference().sums;
    EXPECT_EQ(reference().forwardSeeks, 0);
    ASSERT_EQ(int(times.size()), frameCount);
    for (int i = 0; i < frameCount; ++i)
        EXPECT_NEAR(times[i], i / rate, 1e-6) << i;
    // Every frame of the pattern differs, so a wrong frame cannot pass for the right one.
    std::vector<QByteArray> distinct = sums;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());

    // The same frame times as the plain reader's sequential decode.
    MediaReader plain(path());
    std::vector<double> plainTimes;
    while (auto picture = plain.nextPicture())
        plainTimes.push_back(picture->time);
    ASSERT_EQ(plainTimes.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(plainTimes[i], times[i], 1e-6);
}

TEST_P(VideoTrackReaderTest, RandomTimesGiveTheFrameOnScreen)
{
    const std::vector<double>& times = reference().times;
    const std::vector<QByteArray>& sums = reference().sums;
    ASSERT_EQ(int(sums.size()), frameCount);
    std::vector<double> asked;
    for (int i = 0; i < frameCount; ++i)
        asked.push_back(i / rate);
    std::mt19937 random(17);
    std::shuffle(asked.begin(), asked.end(), random);
    std::uniform_real_distribution<double> anywhere(-0.2, frameCount / rate + 0.3);
    for (int i = 0; i < 150; ++i)
        asked.push_back(anywhere(random));
    // Runs forward and back across keyframes, and a repeat.
    for (double t : {3.97, 0.0, 0.95, 0.96, 1.0, 0.99, 2.5, 2.5, 2.52, 1.03})
        asked.push_back(t);

    // One decoder thread as for the preview, frame threads as for an export.
    for (const VideoTrackReader::Options options : {VideoTrackReader::Options {1, false}, VideoTrackReader::Options {3, true}}) {
        VideoTrackReader reader(path(), options);
        for (double t : asked) {
            const VideoFrameRef frame = reader.frameAt(t);
            // Before the first frame nothing; after the last, the last.
            const int index = std::min(int(std::floor(t * rate + 1e-9)), frameCount - 1);
            if (index < 0) {
                EXPECT_FALSE(frame) << "t = " << t;
                continue;
            }
            ASSERT_TRUE(frame) << "t = " << t << ", threads " << options.threads;
            EXPECT_NEAR(frame->time, times[index], 1e-6) << "t = " << t;
            EXPECT_EQ(checksum(*frame), sums[index]) << "t = " << t << ", threads " << options.threads;
        }
    }
}

// The plain reader's picture after a seek (the film strip's, the library
// card's) is the frame this reader shows the preview at that time, also
// where the demuxer, seeking by decoding time, lands after the target.
TEST_P(VideoTrackReaderTest, PlainReaderSeeksToTheFrameOnScreen)
{
    const std::vector<double>& times = reference().times;
    ASSERT_EQ(int(times.size()), frameCount);
    std::vector<double> asked {-0.1, 0.0, 0.99, 1.0, 1.01, 2.0 - 0.5 / rate, 3.97, 4.5};
    for (int i = 0; i < frameCount; ++i)
        asked.push_back(i / rate);
    std::mt19937 random(23);
    std::uniform_real_distribution<double> anywhere(0, frameCount / rate);
    for (int i = 0; i < 60; ++i)
        asked.push_back(anywhere(random));
    MediaReader reader(path());
    for (double t : asked) {
        reader.seek(t);
        const auto picture = reader.nextPicture(64, 36);
        ASSERT_TRUE(picture) << "t = " << t;
        // Before the first frame, the first; after the last, the last.
        const int index = std::clamp(int(std::floor(t * rate + 1e-9)), 0, frameCount - 1);
        EXPECT_NEAR(picture->time, times[std::size_t(index)], 1e-6) << "t = " << t;
        // Reading on gives the frame after it.
        if (index + 1 < frameCount) {
            const auto next = reader.nextPicture(64, 36);
            ASSERT_TRUE(next) << "t = " << t;
            EXPECT_NEAR(next->time, times[std::size_t(index + 1)], 1e-6) << "t = " << t;
        }
    }
}

TEST_P(VideoTrackReaderTest, SeeksOnlyBackwardOrPastTheNextKeyframe)
{
    VideoTrackReader reader(path());
    ASSERT_TRUE(reader.frameAt(0.1));
    ASSERT_TRUE(reader.frameAt(0.5)); // within the first keyframe interval: decode on
    EXPECT_EQ(reader.seekCount(), 0);
    const VideoFrameRef same = reader.frameAt(0.49);
    EXPECT_EQ(same, reader.frameAt(0.51)); // the frame is handed out again, not decoded again
    ASSERT_TRUE(reader.frameAt(3.5)); // three keyframes ahead
    EXPECT_EQ(reader.seekCount(), 1);
    ASSERT_TRUE(reader.frameAt(3.1)); // behind
    EXPECT_EQ(reader.seekCount(), 2);
}

// Only a fragmented file stays readable when cut short.
class TornTrackTest : public VideoTrackReaderTest { };
INSTANTIATE_TEST_SUITE_P(Fragmented, TornTrackTest, ::testing::Values(true));

TEST_P(TornTrackTest, ReadsItsWholeFragmentsAndHoldsTheLastFrame)
{
    QFile original(path());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    // The third fragment's header box: its size sits in the four bytes before its type.
    const qsizetype moof = bytes.indexOf("moof", bytes.indexOf("moof", bytes.indexOf("moof") + 4) + 4) - 4;
    ASSERT_GT(moof, 0);
    const qsizetype moofSize = qFromBigEndian<quint32>(bytes.constData() + moof);
    const struct {
        const char* where;
        qsizetype length;
    } cuts[] = {
        {"inside a fragment's header", moof + 20},
        {"between a fragment's header and its data", moof + moofSize},
        {"inside a fragment's data", moof + moofSize + 100},
        {"at 60 %", bytes.size() * 6 / 10},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        const QString torn = folder->filePath("torn.mov");
        QFile::remove(torn);
        QFile file(torn);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.left(cut.length));
        file.close();

        // The facts describe what can be read, and say the file was cut.
        const MediaInfo info = MediaReader::probe(torn);
        ASSERT_TRUE(info.video);
        EXPECT_TRUE(info.truncated);
        const int whole = int(std::lround(info.video->duration * rate));
        EXPECT_GE(whole, 10);
        EXPECT_LT(whole, frameCount);

        // Decoding forward shows exactly those frames, then holds the last.
        VideoTrackReader forward(torn);
        for (int i = 0; i < whole; ++i) {
            const VideoFrameRef frame = forward.frameAt(i / rate);
            ASSERT_TRUE(frame) << i;
            EXPECT_EQ(checksum(*frame), reference().sums[std::size_t(i)]) << i;
        }
        for (double after : {whole / rate, frameCount / rate + 5}) {
            const VideoFrameRef held = forward.frameAt(after);
            ASSERT_TRUE(held);
            EXPECT_EQ(checksum(*held), reference().sums[std::size_t(whole - 1)]);
        }

        // Jumping around gives the same frames, past the tear too.
        VideoTrackReader reader(torn);
        for (double t : {0.5, 3.9, whole / rate - 0.01, 0.1, (whole + 2) / rate, 0.3}) {
            const VideoFrameRef frame = reader.frameAt(t);
            const int index = std::min(int(std::floor(t * rate + 1e-9)), whole - 1);
            ASSERT_TRUE(frame) << "t = " << t;
            EXPECT_EQ(checksum(*frame), reference().sums[std::size_t(index)]) << "t = " << t;
        }
    }

    // A whole file is not taken for a torn one.
    EXPECT_FALSE(MediaReader::probe(path()).truncated);
}

TEST(VideoTrackReaderColour, ColoursComeBackAsTheyWentIn)
{
    // BT.709 limited range written and read back; swscale's BT.601 default
    // would turn pure green into (20, 255, 9) and pure red into (233, 0, 2).
    QTemporaryDir folder;
    const QString file = folder.filePath("colours.mov");
    struct Colour {
        std::uint8_t r, g, b;
    };
    const std::vector<Colour> colours {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {250, 200, 40}};
    {
        MovieWriter writer(file);
        MovieWriter::VideoSettings video;
        video.width = 64;
        video.height = 64;
        video.frameRate = 10;
        video.preset = QStringLiteral("ultrafast");
        video.crf = 10;
        writer.addVideo(video);
        writer.start();
        std::vector<std::uint8_t> pixels(64 * 64 * 4);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            for (std::size_t p = 0; p < pixels.size(); p += 4) {
                pixels[p] = colours[i].b;
                pixels[p + 1] = colours[i].g;
                pixels[p + 2] = colours[i].r;
                pixels[p + 3] = 255;
            }
            writer.appendVideo(FrameView::packed(PixelFormat::bgra, 64, 64, pixels.data(), 64 * 4), i / 10.0);
        }
        writer.finish();
    }
    VideoTrackReader reader(file);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const VideoFrameRef frame = reader.frameAt(i / 10.0);
        ASSERT_TRUE(frame);
        const std::uint8_t* centre = frame->data.data() + (32 * frame->strides[0] + 32 * 4);
        EXPECT_NEAR(centre[2], colours[i].r, 4) << i;
        EXPECT_NEAR(centre[1], colours[i].g, 4) << i;
        EXPECT_NEAR(centre[0], colours[i].b, 4) << i;
        EXPECT_EQ(centre[3], 255);
    }
}

} // namespace
