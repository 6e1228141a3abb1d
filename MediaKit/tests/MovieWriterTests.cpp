// The movie writer: what it writes must open in FFmpeg with the codecs, sizes,
// times and metadata asked for, also when a recording ends without finishing,
// and a fragment must be in the file as soon as it is cut.
#include "InputFile.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/SoundReader.h"
#include "MediaKit/testing/TestMovie.h"

#include <QFileInfo>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>

// Whether AddressSanitizer is built in: gcc says so with a macro, clang
// answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#define ADDRESS_SANITIZED __has_feature(address_sanitizer)
#else
#define ADDRESS_SANITIZED 0
#endif

using namespace orlentis;
using namespace orlentis::media;

namespace {

struct StreamFacts {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    QString codec;
    uint32_t tag = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    double rotation = 0; // clockwise degrees
    double duration = 0;
};

std::vector<StreamFacts> probe(const QString& path)
{
    auto input = av::openInput(path);
    std::vector<StreamFacts> facts;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        StreamFacts f;
        f.type = s->codecpar->codec_type;
        f.codec = QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id));
        f.tag = s->codecpar->codec_tag;
        f.width = s->codecpar->width;
        f.height = s->codecpar->height;
        f.sampleRate = s->codecpar->sample_rate;
        f.channels = s->codecpar->ch_layout.nb_channels;
        size_t size = 0;
        if (auto* m = reinterpret_cast<const int32_t*>(av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size)))
            f.rotation = -av_display_rotation_get(m);
        f.duration = s->duration * av_q2d(s->time_base);
        facts.push_back(f);
    }
    return facts;
}

// Decoded video frames, counted by reading the whole file.
int decodedFrames(const QString& path)
{
    auto input = av::openInput(path);
    const int index = av::bestVideoStream(input.get());
    const AVStream* stream = input->streams[index];
    auto decoder = av::openDecoder(stream, false);
    auto packet = av::makePacket();
    auto frame = av::makeFrame();
    int frames = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            ++frames;
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return frames;
}

MovieWriter::VideoSettings realTimeVideo(int width, int height, int fps)
{
    MovieWriter::VideoSettings video;
    video.width = width;
    video.height = height;
    video.frameRate = fps;
    video.preset = "ultrafast";
    video.realTime = PictureQuality {}; // constant quality alone
    return video;
}

struct VideoPacket {
    double time = 0;
    bool key = false;
};

// The video packets of the file, in order.
std::vector<VideoPacket> videoPackets(const QString& path)
{
    auto input = av::openInput(path);
    const int index = av::bestVideoStream(input.get());
    const AVRational timeBase = input->streams[index]->time_base;
    auto packet = av::makePacket();
    std::vector<VideoPacket> packets;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            packets.push_back({double(packet->pts) * av_q2d(timeBase), (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet.get());
    }
    return packets;
}

class MovieWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }
};

TEST_F(MovieWriterTest, WritesVideoAndSoundThatOpenWithTheirCodecsSizesAndDuration)
{
    const QString path = file("clip.mov");
    writeTestMovie(path, {});
    const auto facts = probe(path);
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].codec, "h264");
    EXPECT_EQ(facts[0].width, 320);
    EXPECT_EQ(facts[0].height, 240);
    EXPECT_NEAR(facts[0].duration, 1.0, 1.0 / 25);
    EXPECT_EQ(facts[1].codec, "aac");
    EXPECT_EQ(facts[1].sampleRate, 48000);
    EXPECT_EQ(facts[1].channels, 2);
    EXPECT_NEAR(facts[1].duration, 1.0, 0.05);
    EXPECT_EQ(decodedFrames(path), 25);
}

TEST_F(MovieWriterTest, HevcInMp4IsTaggedHvc1AndKeepsTheRotation)
{
    const QString path = file("clip.mp4");
    TestMovie movie;
    movie.codec = VideoCodec::hevc;
    movie.container = Container::mp4;
    movie.rotation = 90;
    movie.sound = false;
    movie.seconds = 0.4;
    writeTestMovie(path, movie);
    const auto facts = probe(path);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].codec, "hevc");
    EXPECT_EQ(facts[0].tag, MKTAG('h', 'v', 'c', '1'));
    EXPECT_NEAR(facts[0].rotation, 90, 0.01);
}

TEST_F(MovieWriterTest, AFragmentedRecordingThatNeverFinishesStaysReadable)
{
    const QString path = file("crashed.mov");
    {
        MovieWriter::Options options;
        options.fragmented = true;
        MovieWriter writer(path, options);
        MovieWriter::VideoSettings video;
        video.width = 160;
        video.height = 120;
        video.frameRate = 10;
        video.keyframeInterval = 1;
        video.preset = "ultrafast";
        writer.addVideo(video);
        writer.start();
        std::vector<std::uint8_t> pixels(160 * 120 * 4, 128);
        for (int i = 0; i < 35; ++i)
            writer.appendVideo(FrameView::packed(PixelFormat::bgrx, 160, 120, pixels.data(), 160 * 4), i / 10.0);
        // No finish(): the writer goes away as in a crash of the recording.
    }
    EXPECT_GE(decodedFrames(path), 10);
}

TEST_F(MovieWriterTest, CutFragmentsAreInTheFileWhileTheWriterStillWrites)
{
    // What a process that is killed now leaves behind: only what reached the
    // file. A real-time writer holds its newest picture until the next one
    // comes (how long it shows is known then), and a cut brings it out, so a
    // cut holds all pictures appended before it; the file's own cadence cuts
    // by itself.
    struct Case {
        const char* name;
        double fragmentSeconds;
        bool cut;
        int appended;
        int readableAtLeast;
    };
    const Case cases[] = {
        {"cut by the caller", 0, true, 7, 7},
        {"cut by the file's cadence", 1, false, 25, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("%1.mov").arg(QString::fromLatin1(c.name)));
        MovieWriter::Options options;
        options.fragmented = true;
        options.fragmentSeconds = c.fragmentSeconds;
        MovieWriter writer(path, options);
        MovieWriter::VideoSettings video;
        video.width = 160;
        video.height = 120;
        video.frameRate = 10;
        video.preset = "ultrafast";
        video.realTime = PictureQuality {};
        writer.addVideo(video);
        writer.start();
        std::vector<std::uint8_t> pixels(160 * 120 * 4, 128);
        for (int i = 0; i < c.appended; ++i)
            writer.appendVideo(FrameView::packed(PixelFormat::bgrx, 160, 120, pixels.data(), 160 * 4), i / 10.0);
        if (c.cut)
            writer.cutFragment();
        EXPECT_GE(decodedFrames(path), c.readableAtLeast);
        writer.finish();
    }
}

TEST_F(MovieWriterTest, ARealTimePictureIsWeighedAsOneFrameHoweverLongItShows)
{
    // The same pages of text, one a frame or one a second, at constant
    // quality alone: a page shown for a second is not given a second's worth
    // of quality.
    const int width = 320, height = 240, pages = 8;
    std::vector<double> bytes;
    for (const double apart : {1.0 / 30, 1.0}) {
        const QString path = file(QStringLiteral("apart-%1.mov").arg(apart));
        MovieWriter writer(path);
        writer.addVideo(realTimeVideo(width, height, 30));
        writer.start();
        for (int i = 0; i < pages; ++i)
            writer.appendVideo(textPage(width, height, unsigned(i)).view(), i * apart, apart, PictureQuality {}, false);
        writer.finish();
        bytes.push_back(double(QFileInfo(path).size()));
    }
    EXPECT_LT(bytes[1], 1.25 * bytes[0]) << "one a frame: " << bytes[0] << " bytes, one a second: " << bytes[1];
}

TEST_F(MovieWriterTest, ARealTimeStreamGoesOnAcrossCutsWithKeyframesOnlyWhereAsked)
{
    // Six seconds of a page scrolling 10 times a second, a keyframe asked for
    // every 20 pictures, cut every 1.8 s as a recording cuts its tracks, then
    // half a second of rest (the page repeated) and the end (repeated to last
    // to it).
    const QString path = file("one-stream.mov");
    const int width = 320, height = 240, fps = 10;
    MovieWriter::Options options;
    options.fragmented = true;
    options.fragmentSeconds = 0;
    MovieWriter writer(path, options);
    MovieWriter::VideoSettings video = realTimeVideo(width, height, fps);
    const qint64 rate = qint64(0.08 * width * height * fps);
    const PictureQuality quality {23, rate, 3 * rate};
    video.realTime = quality;
    writer.addVideo(video);
    writer.start();
    const Picture page = textPage(width, 3 * height);
    const int changes = 60;
    for (int i = 0; i < changes; ++i) {
        const std::uint8_t* top = page.bytes() + size_t(i * 3) * size_t(page.strides[0]);
        const auto encoded = writer.appendVideo(FrameView::packed(PixelFormat::bgra, width, height, top, page.strides[0]),
            double(i) / fps, std::nullopt, quality, i > 0 && i % 20 == 0);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_GT(encoded->bytes, 0);
        EXPECT_GT(encoded->quantiser, 0);
        if (i % 18 == 17)
            writer.cutFragment();
    }
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(writer.repeatVideo(double(changes + k) / fps, std::nullopt, quality).has_value());
    writer.cutFragment();
    EXPECT_FALSE(writer.repeatVideo(double(changes + 4) / fps, std::nullopt, quality).has_value()) << "not later than the last picture";
    ASSERT_TRUE(writer.repeatVideo(6.9, 0.1, quality).has_value());
    writer.finish();

    const auto packets = videoPackets(path);
    ASSERT_EQ(packets.size(), size_t(changes + 6));
    EXPECT_EQ(decodedFrames(path), changes + 6);
    EXPECT_NEAR(packets.back().time, 6.9, 0.01);
    std::vector<int> keyframes;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].key)
            keyframes.push_back(int(i));
    }
    // The first, and those asked for: none at the cuts, nor on a repeat.
    EXPECT_EQ(keyframes, (std::vector<int> {0, 20, 40}));
}

TEST_F(MovieWriterTest, EachRealTimePictureGoesAtTheQualityItIsGiven)
{
    // A page of text comes as a change, rests for half a second of repeats,
    // and another page comes: once all at CRF 23, once the changes at 32 and
    // the repeats at 23. The changes come coarser; the resting page is as
    // sharp either way.
    const int width = 320, height = 240, fps = 30;
    const Picture page = textPage(width, height, 2);
    const Picture next = textPage(width, height, 3);
    struct Shown {
        double first, rested, changed;
    };
    const auto record = [&](int changeCrf, const QString& name) {
        const QString path = file(name);
        MovieWriter writer(path);
        writer.addVideo(realTimeVideo(width, height, fps));
        writer.start();
        writer.appendVideo(page.view(), 0, std::nullopt, PictureQuality {changeCrf}, false);
        for (int k = 1; k <= fps / 2; ++k)
            EXPECT_TRUE(writer.repeatVideo(double(k) / fps, std::nullopt, PictureQuality {23}).has_value());
        writer.appendVideo(next.view(), 1.0, std::nullopt, PictureQuality {changeCrf}, false);
        writer.finish();
        return Shown {colourPsnr(pictureShownAt(path, 0).value_or(Picture()), page),
            colourPsnr(pictureShownAt(path, 0.5).value_or(Picture()), page),
            colourPsnr(pictureShownAt(path, 1.0).value_or(Picture()), next)};
    };
    const Shown constant = record(23, QStringLiteral("constant.mov"));
    const Shown coarser = record(32, QStringLiteral("change-quality.mov"));
    EXPECT_LT(coarser.first, constant.first - 3);
    EXPECT_GE(coarser.rested, constant.rested - 0.5) << "first " << coarser.first << " dB";
    EXPECT_LT(coarser.changed, constant.changed - 3);
}

TEST_F(MovieWriterTest, FitInsideKeepsProportionsFromTheTopLeftOnBlack)
{
    // A 160 × 120 movie given a white picture of another size.
    struct Case {
        int width, height;
        QRect white; // where the picture lands
    };
    const Case cases[] = {
        {320, 120, QRect(0, 0, 160, 60)}, // wider: scaled down to the width
        {80, 240, QRect(0, 0, 40, 120)}, // taller: scaled down to the height
        {80, 60, QRect(0, 0, 80, 60)}, // smaller: as it is, never enlarged
        {488, 366, QRect(0, 0, 160, 120)}, // the movie's proportions: all of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.width).arg(c.height).toStdString());
        const QString path = file(QStringLiteral("fit-%1x%2.mov").arg(c.width).arg(c.height));
        {
            MovieWriter writer(path);
            MovieWriter::VideoSettings video;
            video.width = 160;
            video.height = 120;
            video.preset = "ultrafast";
            video.crf = 10;
            video.fit = PictureFit::inside;
            writer.addVideo(video);
            writer.start();
            std::vector<std::uint8_t> white(std::size_t(c.width) * c.height * 4, 255);
            writer.appendVideo(FrameView::packed(PixelFormat::bgrx, c.width, c.height, white.data(), c.width * 4), 0);
            writer.finish();
        }
        MediaReader reader(path);
        ASSERT_EQ(reader.info().video->width, 160);
        ASSERT_EQ(reader.info().video->height, 120);
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture.has_value());
        auto grey = [&](int x, int y) { return int(picture->data[std::size_t(y) * picture->strides[0] + std::size_t(x) * 4 + 1]); };
        // Inside the fitted part, a few pixels from its edges, and outside it.
        const QRect inside = c.white.adjusted(3, 3, -4, -4);
        EXPECT_GT(grey(inside.left(), inside.top()), 230);
        EXPECT_GT(grey(inside.right(), inside.bottom()), 230);
        // Its last column and row are the picture's, give or take the encoding.
        EXPECT_GT(grey(c.white.right(), c.white.center().y()), 200);
        EXPECT_GT(grey(c.white.center().x(), c.white.bottom()), 200);
        if (c.white.right() + 4 < 160) {
            EXPECT_LT(grey(c.white.right() + 4, c.white.top() + 2), 25);
        }
        if (c.white.bottom() + 4 < 120) {
            EXPECT_LT(grey(c.white.left() + 2, c.white.bottom() + 4), 25);
        }
    }
}

TEST_F(MovieWriterTest, ColoursComeBackAsTheyWentInWithOneOrManyConversionThreads)
{
    // BT.709 pictures tagged BT.709: a colour read back through the tags is
    // the colour written, also where several threads convert the picture.
    struct Case {
        int width, height, conversionThreads;
    };
    const Case cases[] = {{320, 240, 1}, {1280, 720, 4}, {1280, 720, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 on %3 threads").arg(c.width).arg(c.height).arg(c.conversionThreads).toStdString());
        const QString path = file(QStringLiteral("colour-%1-%2.mov").arg(c.width).arg(c.conversionThreads));
        {
            MovieWriter writer(path);
            MovieWriter::VideoSettings video;
            video.width = c.width;
            video.height = c.height;
            video.preset = "ultrafast";
            video.realTime = PictureQuality {10};
            video.conversionThreads = c.conversionThreads;
            writer.addVideo(video);
            writer.start();
            std::vector<std::uint8_t> pixels(std::size_t(c.width) * c.height * 4);
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = 0xcc; // B
                pixels[i + 1] = 0x88; // G
                pixels[i + 2] = 0x22; // R
            }
            writer.appendVideo(FrameView::packed(PixelFormat::bgrx, c.width, c.height, pixels.data(), c.width * 4), 0);
            writer.finish();
        }
        MediaReader reader(path);
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture.has_value());
        const std::uint8_t* centre = picture->data.data() + std::size_t(c.height / 2) * picture->strides[0] + std::size_t(c.width / 2) * 4;
        EXPECT_NEAR(centre[0], 0xcc, 4);
        EXPECT_NEAR(centre[1], 0x88, 4);
        EXPECT_NEAR(centre[2], 0x22, 4);
    }
}

TEST_F(MovieWriterTest, DropsPicturesThatDoNotMoveTimeForward)
{
    MovieWriter writer(file("times.mov"));
    MovieWriter::VideoSettings video;
    video.width = 64;
    video.height = 48;
    video.preset = "ultrafast";
    writer.addVideo(video);
    writer.start();
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 50);
    const auto frame = FrameView::packed(PixelFormat::bgra, 64, 48, pixels.data(), 64 * 4);
    EXPECT_TRUE(writer.appendVideo(frame, 0.0));
    EXPECT_TRUE(writer.appendVideo(frame, 0.1));
    EXPECT_FALSE(writer.appendVideo(frame, 0.1));
    EXPECT_FALSE(writer.appendVideo(frame, 0.05));
    EXPECT_TRUE(writer.appendVideo(frame, 0.2));
    writer.finish();
    EXPECT_EQ(decodedFrames(file("times.mov")), 3);
}

TEST_F(MovieWriterTest, AcceptsCameraLayoutsAndScalesToItsOwnEvenSize)
{
    struct Case {
        PixelFormat format;
        int width, height;
    };
    const Case cases[] = {
        {PixelFormat::yuv420p, 64, 48},
        {PixelFormat::nv12, 64, 48},
        {PixelFormat::yuyv422, 64, 48},
        {PixelFormat::rgba, 100, 30},
        {PixelFormat::bgrx, 33, 17},
        {PixelFormat::rgbx, 40, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        const QString path = file(QStringLiteral("layout-%1.mov").arg(int(c.format)));
        MovieWriter writer(path);
        MovieWriter::VideoSettings video;
        video.width = 81; // odd: the writer makes it even
        video.height = 61;
        video.preset = "ultrafast";
        writer.addVideo(video);
        writer.start();
        // Big enough for every layout: three planes of a packed 4-byte picture.
        std::vector<std::uint8_t> buffer(std::size_t(c.width) * c.height * 4 * 3, 90);
        FrameView frame;
        if (c.format == PixelFormat::yuv420p) {
            frame = FrameView::planar(c.format, c.width, c.height,
                {buffer.data(), buffer.data() + c.width * c.height, buffer.data() + c.width * c.height * 2},
                {c.width, c.width / 2, c.width / 2});
        } else if (c.format == PixelFormat::nv12) {
            frame = FrameView::planar(c.format, c.width, c.height, {buffer.data(), buffer.data() + c.width * c.height, nullptr},
                {c.width, c.width, 0});
        } else {
            const int bytes = c.format == PixelFormat::yuyv422 ? 2 : 4;
            frame = FrameView::packed(c.format, c.width, c.height, buffer.data(), c.width * bytes);
        }
        for (int i = 0; i < 3; ++i)
            writer.appendVideo(frame, i / 30.0);
        writer.finish();
        const auto facts = probe(path);
        ASSERT_EQ(facts.size(), 1u);
        EXPECT_EQ(facts[0].width, 80);
        EXPECT_EQ(facts[0].height, 60);
        EXPECT_EQ(decodedFrames(path), 3);
    }
}

TEST_F(MovieWriterTest, SixteenBitSoundWithAGapKeepsItsTimes)
{
    const QString path = file("sound.mov");
    MovieWriter writer(path);
    MovieWriter::AudioSettings audio;
    audio.input = SampleFormat::int16;
    writer.addAudio(audio);
    writer.start();
    std::vector<std::int16_t> half(24000 * 2, 1000);
    writer.appendAudio(half.data(), 24000, 0.0);
    writer.appendAudio(half.data(), 24000, 1.0); // half a second of nothing before it
    EXPECT_NEAR(writer.duration(), 1.5, 0.001);
    writer.finish();
    const auto facts = probe(path);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].codec, "aac");
    EXPECT_NEAR(facts[0].duration, 1.5, 0.03);
}

// Where the sound of `path` (read as mono) turns loud after at least 5 ms
// of quiet, in seconds from its first sample.
std::vector<double> soundOnsets(const QString& path)
{
    SoundReader reader(path, {48000, 1});
    std::vector<double> onsets;
    std::vector<float> block(4800);
    int64_t at = 0;
    int64_t quiet = 0;
    bool armed = true; // (quiet before the first sample)
    while (const size_t got = reader.read(block.data(), block.size())) {
        for (size_t i = 0; i < got; ++i, ++at) {
            const float level = std::abs(block[i]);
            armed = armed || quiet >= 240;
            if (level > 0.1f && armed) {
                onsets.push_back(double(at) / 48000);
                armed = false;
            }
            quiet = level < 0.01f ? quiet + 1 : 0;
        }
    }
    return onsets;
}

TEST_F(MovieWriterTest, SoundGoesAtTheTimesGivenWithSilenceForEveryBreak)
{
    // A tone of a quarter second at 0, then another given at `then`: after
    // a break of any length it starts where it was given, the break silent;
    // given before the first ended, it follows it. (AAC smears an onset by
    // a few samples.)
    const struct {
        const char* name;
        double then;
        double expected;
    } cases[] = {
        {"a break of 40 ms", 0.29, 0.29},
        {"a break of a frame", 0.25 + 1.0 / 48000, 0.25 + 1.0 / 48000},
        {"a break of 2.5 s", 2.75, 2.75},
        {"given 10 ms early", 0.24, 0.25},
    };
    std::vector<float> tone(12000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i / 2) / 48000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file("breaks.mov");
        QFile::remove(path);
        MovieWriter writer(path);
        writer.addAudio({});
        writer.start();
        writer.appendAudio(tone.data(), 12000, 0.0);
        writer.appendAudio(tone.data(), 12000, c.then);
        EXPECT_NEAR(writer.duration(), c.expected + 0.25, 0.5 / 48000);
        writer.finish();
        const auto onsets = soundOnsets(path);
        ASSERT_EQ(onsets.size(), c.expected > 0.25 + 0.004 ? 2u : 1u) << ::testing::PrintToString(onsets);
        EXPECT_NEAR(onsets[0], 0, 0.003);
        if (onsets.size() == 2) {
            EXPECT_NEAR(onsets[1], c.expected, 0.003);
        }
    }
}

TEST_F(MovieWriterTest, HoursOfSilenceTakeNoMoreMemoryThanASecondAndAMoment)
{
    // Two hours without sound between two seconds of it (a microphone
    // unplugged early in a long recording), and a minute at the end, in a
    // recorder's fragmented movie, written in a process of its own whose
    // peak resident memory tells what the writing took (the silence alone
    // would take 5.5 GB as one block). The sound after it lies where it was
    // given.
    const QString path = file("gap.mov");
    const auto peakKilobytes = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return int64_t(usage.ru_maxrss);
    };
    // AddressSanitizer keeps freed memory aside (up to 256 MB) before
    // reusing it, so a sanitized build's peak grows by that much more.
#if ADDRESS_SANITIZED
    constexpr int64_t boundKilobytes = (16 + 256) * 1024;
#else
    constexpr int64_t boundKilobytes = 16 * 1024;
#endif
    const double gap = 2 * 3600;
    std::vector<float> tone(48000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i / 2) / 48000));
    EXPECT_EXIT(
        {
            MovieWriter::Options options;
            options.fragmented = true;
            MovieWriter writer(path, options);
            writer.addAudio({});
            writer.start();
            writer.appendAudio(tone.data(), 48000, 0.0);
            writer.appendSilence(1.0, 48000);
            const int64_t before = peakKilobytes();
            writer.appendAudio(tone.data(), 48000, 2 + gap);
            writer.appendSilence(3 + gap, 48000 * 60);
            const int64_t grown = peakKilobytes() - before;
            writer.finish();
            std::exit(grown < boundKilobytes ? 0 : int(std::min<int64_t>(grown / 1024, 255)));
        },
        ::testing::ExitedWithCode(0), "");
    const auto facts = probe(path);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_NEAR(facts[0].duration, 63 + gap, 0.05);
    // The sound after the gap, where it was given; silence before it.
    SoundReader reader(path, {48000, 1});
    reader.seek(1.5 + gap);
    std::vector<float> around(48000);
    ASSERT_EQ(reader.read(around.data(), around.size()), around.size());
    const auto loud = std::find_if(around.begin(), around.end(), [](float v) { return std::abs(v) > 0.1f; });
    ASSERT_NE(loud, around.end());
    EXPECT_NEAR(1.5 + gap + double(loud - around.begin()) / 48000, 2 + gap, 0.003);
    EXPECT_LT(*std::max_element(around.begin(), around.begin() + 23000, [](float a, float b) { return std::abs(a) < std::abs(b); }), 0.01f)
        << "silence before it";
}

TEST_F(MovieWriterTest, RefusesUseOutOfOrderAndUnwritablePlaces)
{
    MovieWriter writer(file("order.mov"));
    EXPECT_THROW(writer.start(), MediaError); // nothing to write
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    EXPECT_THROW(writer.appendVideo(FrameView::packed(PixelFormat::bgra, 16, 16, pixels.data(), 64), 0), MediaError);

    MovieWriter nowhere(file("missing/folder/out.mov"));
    nowhere.addAudio({});
    EXPECT_THROW(nowhere.start(), MediaError);
}

} // namespace
