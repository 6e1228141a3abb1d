// How every reader meets the end of what it reads, on real files: the frames
// a decoder still holds when the file ends come out, a file cut short or in
// the middle of a packet reads up to the cut, and a file that cannot be read
// on fails with FFmpeg's reason instead of passing for a shorter one.
#include "InputFile.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/SoundReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "MediaKit/VideoTrackReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cmath>
#include <optional>
#include <vector>

using namespace orlentis;
using namespace orlentis::media;

namespace {

constexpr double framesPerSecond = 25;

// The ways the product reads a file: pictures in order (thumbnails, the
// inspector), frames at times (export), sound in buffers and as samples.
enum class Way { pictures,
    frames,
    sound,
    samples };

const char* name(Way way)
{
    switch (way) {
    case Way::pictures:
        return "MediaReader pictures";
    case Way::frames:
        return "VideoTrackReader frames";
    case Way::sound:
        return "MediaReader sound";
    case Way::samples:
        return "SoundReader samples";
    }
    return "";
}

// What one way got from a file before it ended: the pictures' times, or the
// seconds of sound, and the error that ended it, if one did.
struct Reading {
    std::vector<double> times;
    double seconds = 0;
    std::optional<MediaError> error;
};

Reading read(Way way, const QString& path)
{
    Reading reading;
    try {
        switch (way) {
        case Way::pictures: {
            MediaReader reader(path);
            while (const auto picture = reader.nextPicture(64, 48))
                reading.times.push_back(picture->time);
            break;
        }
        case Way::frames: {
            // Frame threads: the decoder holds several frames until the end.
            VideoTrackReader reader(path, {4, true});
            for (int i = 0; i < 20 * framesPerSecond; ++i) {
                const VideoFrameRef frame = reader.frameAt(i / framesPerSecond);
                if (frame && (reading.times.empty() || frame->time != reading.times.back()))
                    reading.times.push_back(frame->time);
            }
            break;
        }
        case Way::sound: {
            MediaReader reader(path);
            while (const auto sound = reader.nextSound(48000, 2))
                reading.seconds += double(sound->frameCount()) / 48000;
            break;
        }
        case Way::samples: {
            SoundReader reader(path, {48000, 2});
            std::vector<float> buffer(4096 * 2);
            while (const size_t got = reader.read(buffer.data(), 4096))
                reading.seconds += double(got) / 48000;
            break;
        }
        }
    } catch (const MediaError& error) {
        reading.error = error;
    }
    return reading;
}

const char* shortName(Way way)
{
    static const char* const names[] = {"pictures", "frames", "sound", "samples"};
    return names[int(way)];
}

bool readsPictures(Way way)
{
    return way == Way::pictures || way == Way::frames;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// The packets of `from` copied unchanged into a file of another container
// (FFmpeg's muxer `format`), only its sound when `soundOnly`.
void remux(const QString& from, const QString& to, const char* format, bool soundOnly)
{
    using namespace av;
    InputPtr input = openInput(from);
    AVFormatContext* output = nullptr;
    check(avformat_alloc_output_context2(&output, nullptr, format, QFile::encodeName(to).constData()));
    std::vector<int> map(input->nb_streams, -1);
    int mapped = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* source = input->streams[i];
        if (soundOnly && source->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* stream = avformat_new_stream(output, nullptr);
        check(avcodec_parameters_copy(stream->codecpar, source->codecpar));
        stream->codecpar->codec_tag = 0;
        map[i] = mapped++;
    }
    check(avio_open(&output->pb, output->url, AVIO_FLAG_WRITE));
    check(avformat_write_header(output, nullptr));
    PacketPtr packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int index = map[size_t(packet->stream_index)];
        if (index >= 0) {
            av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                output->streams[index]->time_base);
            packet->stream_index = index;
            check(av_interleaved_write_frame(output, packet.get()));
        }
        av_packet_unref(packet.get());
    }
    check(av_write_trailer(output));
    avio_closep(&output->pb);
    avformat_free_context(output);
}

class FileEndingsTest : public ::testing::TestWithParam<Way> {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        // B-frames and a keyframe every half second, pictures and sound, as
        // one piece and in fragments of a second (as the recorder writes).
        for (bool fragmented : {false, true}) {
            TestMovie movie;
            movie.width = 160;
            movie.height = 96;
            movie.seconds = 4;
            movie.frameRate = framesPerSecond;
            movie.preset = QStringLiteral("veryfast");
            movie.keyframeInterval = 0.5;
            movie.fragmented = fragmented;
            writeTestMovie(folder->filePath(fragmented ? "recording.mov" : "movie.mov"), movie);
        }
    }
    static void TearDownTestSuite() { delete folder; }
    static QString file(const QString& name) { return folder->filePath(name); }
    static inline QTemporaryDir* folder = nullptr;

    // What this way reads from the whole movie, once per test.
    Reading whole() const { return read(GetParam(), file("movie.mov")); }
};

INSTANTIATE_TEST_SUITE_P(Ways, FileEndingsTest,
    ::testing::Values(Way::pictures, Way::frames, Way::sound, Way::samples),
    [](const ::testing::TestParamInfo<Way>& info) { return std::string(shortName(info.param)); });

// The last pictures of a reordered stream come out of the decoder only once
// it hears the file has ended; the sound's last samples likewise.
TEST_P(FileEndingsTest, TheDecodersLastFramesComeOutAtTheEnd)
{
    SCOPED_TRACE(name(GetParam()));
    const Reading reading = whole();
    ASSERT_FALSE(reading.error) << reading.error->message().toStdString();
    if (readsPictures(GetParam())) {
        ASSERT_EQ(reading.times.size(), size_t(4 * framesPerSecond));
        for (size_t i = 0; i < reading.times.size(); ++i)
            EXPECT_NEAR(reading.times[i], i / framesPerSecond, 1e-3) << i;
    } else {
        EXPECT_NEAR(reading.seconds, 4.0, 0.03);
    }
}

// A file that stops early, at a packet's end or inside one: what lies before
// the cut is read as in the whole file, and the reading ends there without
// an error (the cut packet costs only its own picture or samples).
TEST_P(FileEndingsTest, AFileCutShortReadsUpToTheCut)
{
    const Reading reference = whole();
    ASSERT_FALSE(reference.error);
    // An MPEG transport stream and a bare AAC stream end wherever the copy
    // stopped, inside a packet; a fragmented recording ends in a fragment.
    remux(file("movie.mov"), file("movie.ts"), "mpegts", false);
    remux(file("movie.mov"), file("movie.aac"), "adts", true);
    const QByteArray stream = bytesOf(file("movie.ts"));
    const QByteArray aac = bytesOf(file("movie.aac"));
    // 40 bytes into the first AAC frame past a quarter of the stream: each
    // frame's header gives its length in 13 bits from its 31st on.
    qsizetype frameStart = 0;
    while (frameStart < aac.size() / 4) {
        const auto* header = reinterpret_cast<const uchar*>(aac.constData() + frameStart);
        ASSERT_EQ(header[0], 0xff);
        frameStart += (header[3] & 3) << 11 | header[4] << 3 | header[5] >> 5;
    }
    const QByteArray recording = bytesOf(file("recording.mov"));
    struct Cut {
        const char* what;
        QString path;
        bool pictures;
    };
    const Cut cuts[] = {
        {"a transport stream cut inside a packet", writeBytes(file("cut.ts"), stream.left(stream.size() * 6 / 10 + 100)),
            true},
        {"an AAC stream cut inside a frame", writeBytes(file("cut.aac"), aac.left(frameStart + 40)), false},
        {"a recording cut inside a fragment", writeBytes(file("torn.mov"), recording.left(recording.size() * 6 / 10)),
            true},
    };
    for (const Cut& cut : cuts) {
        if (readsPictures(GetParam()) && !cut.pictures)
            continue;
        SCOPED_TRACE(std::string(name(GetParam())) + ", " + cut.what);
        const Reading reading = read(GetParam(), cut.path);
        ASSERT_FALSE(reading.error) << reading.error->message().toStdString();
        if (readsPictures(GetParam())) {
            ASSERT_GE(reading.times.size(), size_t(framesPerSecond));
            ASSERT_LT(reading.times.size(), reference.times.size());
            // Up to a few pictures before the cut (one that needed the cut
            // packet is lost with it), the same pictures as the whole file's.
            // A transport stream starts its clock elsewhere: the spacing counts.
            const double last = reading.times.back() - reading.times[0];
            for (size_t i = 0; reading.times[i] - reading.times[0] < last - 0.2; ++i)
                EXPECT_NEAR(reading.times[i] - reading.times[0], reference.times[i] - reference.times[0], 1e-3) << i;
        } else {
            EXPECT_GE(reading.seconds, 0.9);
            EXPECT_LT(reading.seconds, 3.5);
        }
    }
}

// A recording whose fragment in the middle says one picture is 2 GB long:
// the demuxer cannot read that packet, and the reading gives what lies
// before it, then fails with FFmpeg's reason rather than ending there as if
// the recording were that short.
TEST_P(FileEndingsTest, AFileThatCannotBeReadOnFailsWithTheLibrarysReason)
{
    SCOPED_TRACE(name(GetParam()));
    QByteArray bytes = bytesOf(file("recording.mov"));
    // The third fragment's first track run (the pictures'): after its size,
    // type, version and flags, count and data offset come, per sample, its
    // size, flags and time offset.
    qsizetype moof = -1;
    for (int i = 0; i < 3; ++i)
        moof = bytes.indexOf("moof", moof + 1);
    const qsizetype trun = bytes.indexOf("trun", moof) - 4;
    ASSERT_GT(moof, 0);
    ASSERT_GT(trun, moof);
    ASSERT_EQ(qFromBigEndian<quint32>(bytes.constData() + trun + 8), 0xe01u);
    qToBigEndian<quint32>(0x7fffffff, bytes.data() + trun + 20 + 5 * 12);
    const Reading reading = read(GetParam(), writeBytes(file("damaged.mov"), bytes));

    ASSERT_TRUE(reading.error) << "read as a shorter file";
    EXPECT_LT(reading.error->code(), 0);
    EXPECT_NE(reading.error->code(), AVERROR_EOF);
    EXPECT_EQ(reading.error->message(), MediaError::fromCode(reading.error->code()).message());
    if (readsPictures(GetParam()))
        EXPECT_GE(reading.times.size(), size_t(framesPerSecond));
    else
        EXPECT_GE(reading.seconds, 0.9);
}

} // namespace
