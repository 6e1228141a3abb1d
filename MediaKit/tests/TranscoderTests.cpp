// The transcoder on a source our movie writer cannot make: sound in plain PCM
// at 44.1 kHz mono and a subtitle track beside the video; a movie cut short.
#include "InputFile.h"
#include "VideoEncoder.h"
#include "OutputFile.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/Transcoder.h"
#include "MediaKit/testing/TestMovie.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

using namespace orlentis;
using namespace orlentis::media;

namespace {

// One second: 10 pictures of 64 × 48, PCM sound, one subtitle.
void writeMixedSource(const QString& path)
{
    av::OutputFile file(path, "mov");
    av::VideoEncoder::Config config;
    config.width = 64;
    config.height = 48;
    // One tick is a tenth of a second, so a picture's number serves as its timestamp: picture 3
    // stands at 0.3 s, and ten of them fill the second.
    config.timeBase = {1, 10};
    config.frameRate = {10, 1};
    config.preset = QStringLiteral("ultrafast");
    av::VideoEncoder video(config);
    const int videoStream = file.addStream(video.context());

    AVStream* sound = avformat_new_stream(file.context(), nullptr);
    sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    sound->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    sound->codecpar->sample_rate = 44100;
    sound->codecpar->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&sound->codecpar->ch_layout, 1);
    sound->codecpar->bits_per_coded_sample = 16;
    // Bytes per sample across the channels: 1 channel × 16 bits / 8 = 2. The packet size below
    // rests on the same figure.
    sound->codecpar->block_align = 2;
    sound->time_base = {1, 44100};

    AVStream* text = avformat_new_stream(file.context(), nullptr);
    text->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    text->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT;
    text->time_base = {1, 1000};

    file.start(false, false);
    auto frame = av::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 64;
    frame->height = 48;
    av::check(av_frame_get_buffer(frame.get(), 0));
    // Encoded packets carry times in the encoder's time base, so it goes along with each of them;
    // the sound and subtitle writes below name their own.
    const auto sink = [&](AVPacket* packet) { file.write(packet, videoStream, video.context()->time_base); };
    for (int i = 0; i < 10; ++i) {
        // The encoder may still hold a reference to the last picture's buffer. This gives the
        // frame a buffer of its own in that case, so that the fill below cannot alter a picture
        // already handed over.
        av::check(av_frame_make_writable(frame.get()));
        // In 4:2:0 the two chroma planes have half the rows, 24 for 48. Whole rows are filled,
        // padding included, with 40 for the first picture up to 130 for the tenth.
        for (int p = 0; p < 3; ++p)
            std::memset(frame->data[p], 40 + i * 10, frame->linesize[p] * (p == 0 ? 48 : 24));
        frame->pts = i;
        video.encode(frame.get(), sink);
    }
    // A null frame ends the input and brings out the packets the encoder still holds; without it
    // the last pictures could be missing.
    video.encode(nullptr, sink);

    auto packet = av::makePacket();
    // Times count samples here: ten packets of 4410 samples, a tenth of a second and 8820 bytes
    // each, end exactly at 44100.
    for (int start = 0; start < 44100; start += 4410) {
        av::check(av_new_packet(packet.get(), 4410 * 2));
        std::memset(packet->data, 0x10, packet->size);
        packet->pts = packet->dts = start;
        packet->duration = 4410;
        file.write(packet.get(), sound->index, {1, 44100});
    }
    // A mov_text sample opens with its text length as two big-endian bytes, here 0 and 5 for
    // "hello". The literal keeps the leading zero byte, so size() is 7.
    const QByteArray line = QByteArrayLiteral("\x00\x05hello");
    av::check(av_new_packet(packet.get(), int(line.size())));
    std::memcpy(packet->data, line.constData(), size_t(line.size()));
    packet->pts = packet->dts = 0;
    packet->duration = 1000;
    file.write(packet.get(), text->index, {1, 1000});
    file.finish();
}

} // namespace

TEST(Transcoder, EncodesPcmSoundAsAacAtItsRateAndLeavesOutWhatMoviesCannotCarry)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("mixed.mov");
    writeMixedSource(source);
    // Makes sure the subtitle really is in the source; otherwise the count of two streams further
    // down would prove nothing.
    ASSERT_EQ(av::openInput(source)->nb_streams, 3u);

    Transcoder transcoder(source);
    ASSERT_TRUE(transcoder.source().audio);
    EXPECT_EQ(transcoder.source().audio->codec, "pcm_s16le");
    QList<double> reports;
    const QString output = dir.filePath("out.mp4");
    Transcoder::Settings settings;
    settings.preset = QStringLiteral("ultrafast");
    transcoder.run(
        output, settings, [&](double f) { reports.append(f); }, CancellationToken());
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), 1.0);

    auto input = av::openInput(output);
    ASSERT_EQ(input->nb_streams, 2u); // the subtitle is left out
    const AVCodecParameters* sound = input->streams[1]->codecpar;
    EXPECT_EQ(sound->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(sound->sample_rate, 44100);
    EXPECT_EQ(sound->ch_layout.nb_channels, 1);

    MediaReader reader(output);
    // AAC packs sound in frames of 1024 samples, about 23 ms at this rate, so the length need not
    // come out at exactly one second.
    EXPECT_NEAR(reader.info().duration, 1.0, 0.1);
    int pictures = 0;
    while (reader.nextPicture())
        ++pictures;
    EXPECT_EQ(pictures, 10);
    // A transcoder is good for one run: a second one throws, even with a fresh output path.
    EXPECT_THROW(transcoder.run(dir.filePath("again.mp4"), settings, {}, CancellationToken()), MediaError);
}

TEST(Transcoder, RefusesAMovieCutShort)
{
    // The editor reads what is left of such a file; a converted copy would
    // silently lack its end.
    QTemporaryDir dir;
    TestMovie movie;
    movie.seconds = 3;
    // Fragments keep the start of a cut file readable, so the refusal is about the missing end and
    // not about a file that cannot be opened at all.
    movie.fragmented = true;
    const QString path = dir.filePath("cut.mov");
    writeTestMovie(path, movie);
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() * 6 / 10));
    // The constructor itself must throw, before any output is named. The variable needs its name:
    // Transcoder(path) alone would declare a new variable called path.
    EXPECT_THROW(Transcoder transcoder(path), MediaError);
}
