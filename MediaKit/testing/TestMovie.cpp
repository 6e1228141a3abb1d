// Synthetic movies for tests and benchmarks (see TestMovie.h).
#include "MediaKit/testing/TestMovie.h"

#include "MediaKit/MediaReader.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace orlentis::media {

// Makes test movies out of arithmetic and measures what a decoder gives back. One writer sends a
// moving pattern and a tone through MovieWriter, adding its streams before start() and calling
// finish() after the last picture and block of sound; the other drives libavcodec and libavformat
// directly, so that it controls what is said about colour. The GIF walker reads raw bytes, while
// the picture helpers decode through MediaReader in file order. For quality, colourSquares gives a
// sum of errors and psnrOf turns it into dB, a split that lets a whole movie be pooled before the
// logarithm. The functions share no state.
void writeTestMovie(const QString& path, const TestMovie& movie)
{
    MovieWriter::Options options;
    options.container = movie.container;
    options.fastStart = movie.fastStart;
    options.fragmented = movie.fragmented;
    MovieWriter writer(path, options);
    if (movie.video) {
        MovieWriter::VideoSettings video;
        video.codec = movie.codec;
        video.width = movie.width;
        video.height = movie.height;
        video.frameRate = movie.frameRate;
        video.preset = movie.preset;
        video.keyframeInterval = movie.keyframeInterval;
        video.rotation = movie.rotation;
        writer.addVideo(video);
    }
    constexpr int sampleRate = 48000;
    if (movie.sound)
        writer.addAudio({});
    writer.start();

    // At least one frame comes out however short the movie: 0.01 s at 25 fps rounds to 0 and is
    // raised to 1.
    const int frames = std::max(1, int(std::lround(movie.seconds * movie.frameRate)));
    const int stride = movie.width * 4;
    std::vector<std::uint8_t> pixels(std::size_t(stride) * movie.height);
    // Whole samples only: 48000 / 25 is exactly 1920, while 29.97 fps gives 1601.6, cut to 1601.
    const int samplesPerFrame = int(sampleRate / movie.frameRate);
    std::vector<float> sound(std::size_t(samplesPerFrame) * 2);
    int64_t sample = 0;
    for (int f = 0; f < frames; ++f) {
        const double time = f / movie.frameRate;
        if (movie.video) {
            // A diagonal gradient with a bar that moves one step per frame.
            const int bar = (f * 8) % std::max(1, movie.width);
            for (int y = 0; y < movie.height; ++y) {
                std::uint8_t* row = pixels.data() + std::size_t(y) * stride;
                for (int x = 0; x < movie.width; ++x) {
                    // The bar is 16 pixels wide and moves 8 per frame, so it overlaps its last
                    // place by half. At the right edge it is cut off, not wrapped; a 320-pixel
                    // picture sees it back at the left after 40 frames.
                    const bool inBar = x >= bar && x < bar + 16;
                    // Bytes lie in B, G, R, A order: blue grows to the right, green downwards, and
                    // red rises by 7 with each frame, wrapping at 256 (frame 37 gives 259, stored
                    // as 3).
                    row[x * 4 + 0] = inBar ? 255 : std::uint8_t((x * 255) / movie.width);
                    row[x * 4 + 1] = inBar ? 255 : std::uint8_t((y * 255) / movie.height);
                    row[x * 4 + 2] = inBar ? 255 : std::uint8_t(f * 7);
                    row[x * 4 + 3] = 255;
                }
            }
            writer.appendVideo(FrameView::packed(PixelFormat::bgra, movie.width, movie.height, pixels.data(), stride),
                time);
        }
        if (movie.sound) {
            for (int i = 0; i < samplesPerFrame; ++i) {
                // The phase comes from the running sample count, not from the block's own index,
                // so the tone goes on across block borders without a click.
                const float value = 0.25f * float(std::sin(2 * std::numbers::pi * 440 * double(sample + i) / sampleRate));
                sound[std::size_t(i) * 2] = value;
                sound[std::size_t(i) * 2 + 1] = value;
            }
            writer.appendAudio(sound.data(), samplesPerFrame, double(sample) / sampleRate);
            sample += samplesPerFrame;
        }
    }
    writer.finish();
}

namespace {

// FFmpeg's calls report failure as a negative code; this turns one into an exception and hands
// other results through, so a call can be wrapped in place.
int checked(int code)
{
    if (code < 0)
        throw MediaError::fromCode(code);
    return code;
}

} // namespace

// Green's weight is what red and blue leave of 1, so a grey has luma equal to its level and both
// chroma values at 128. Dividing by 2 × (1 − weight) brings each colour difference into −0.5…0.5.
// Pure red with 0.299 and 0.114 in limited range gives Y 16 + 219 × 0.299 = 81, Cb 90 and Cr 240.
std::array<std::uint8_t, 3> yuvOf(unsigned rgb, double kr, double kb, ColourRange range)
{
    const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    const bool full = range == ColourRange::full;
    const double black = full ? 0 : 16, lumaSpan = full ? 255 : 219, chromaSpan = full ? 255 : 224;
    // The clamp matters in full range: pure red has Cr 128 + 127.5, which rounds to 256 and would
    // become 0 in a byte.
    const auto level = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return {level(black + lumaSpan * luma), level(128 + chromaSpan * (b - luma) / (2 * (1 - kb))),
        level(128 + chromaSpan * (r - luma) / (2 * (1 - kr)))};
}

void writeUntaggedMovie(const QString& path, int width, int height, unsigned rgb, double seconds)
{
    // The colour's limited-range YUV by the matrix of the players' guess.
    const bool hd = width >= 1280 || height > 576;
    const std::array<std::uint8_t, 3> values = yuvOf(rgb, hd ? 0.2126 : 0.299, hd ? 0.0722 : 0.114);

    AVFormatContext* output = nullptr;
    checked(avformat_alloc_output_context2(&output, nullptr, "mov", QFile::encodeName(path).constData()));
    // Owns the context from here on, so a throw below still closes the file. The I/O context has
    // to be closed first, because freeing the format context does not do it; it is null until
    // avio_open has succeeded.
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> file(output, [](AVFormatContext* f) {
        if (f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    });
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        throw MediaError::fromCode(AVERROR_ENCODER_NOT_FOUND);
    const std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> encoder(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!encoder || !frame || !packet)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    // Colours left unspecified: nothing goes into the stream or the file.
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->framerate = {25, 1};
    // Puts the H.264 parameter sets into the encoder's extradata, where a MOV file's header takes
    // them from; it must be set before the encoder is opened.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    // The result is checked only after the dictionary is freed, so that a failure to open does not
    // leak it.
    const int opened = avcodec_open2(encoder.get(), codec, &options);
    av_dict_free(&options);
    checked(opened);
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    // Copied after opening, since the extradata exists only then.
    checked(avcodec_parameters_from_context(stream->codecpar, encoder.get()));
    // Only a wish: writing the header may choose another time base, which is why drain() reads the
    // stream's value again for each packet.
    stream->time_base = encoder->time_base;
    checked(avio_open(&output->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE));
    checked(avformat_write_header(output, nullptr));

    // Writes the packets the encoder has ready. EAGAIN (it wants another frame first) and EOF (it
    // is flushed) are the normal ways out; other errors throw.
    const auto drain = [&] {
        for (;;) {
            const int status = avcodec_receive_packet(encoder.get(), packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            checked(status);
            // From frame counts to the muxer's ticks: with a stream time base of 1/12800, time 5
            // becomes 5 × 512 = 2560.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's reference and leaves it blank, ready for the next receive.
            checked(av_interleaved_write_frame(output, packet.get()));
        }
    };
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    checked(av_frame_get_buffer(frame.get(), 0));
    const int frames = std::max(1, int(std::lround(seconds * 25)));
    for (int index = 0; index < frames; ++index) {
        // The encoder may still hold a reference to the buffer of the frame sent before; this
        // gives the frame a buffer of its own when it does.
        checked(av_frame_make_writable(frame.get()));
        for (int plane = 0; plane < 3; ++plane) {
            // 4:2:0 chroma has half the rows and columns, rounded up: 241 lines need 121.
            const int rows = plane == 0 ? height : (height + 1) / 2;
            const int columns = plane == 0 ? width : (width + 1) / 2;
            for (int row = 0; row < rows; ++row)
                std::memset(frame->data[plane] + std::ptrdiff_t(row) * frame->linesize[plane], values[plane], size_t(columns));
        }
        frame->pts = index;
        checked(avcodec_send_frame(encoder.get(), frame.get()));
        drain();
    }
    // A null frame tells the encoder that no more come, and the drain after it fetches the packets
    // it was holding back.
    checked(avcodec_send_frame(encoder.get(), nullptr));
    drain();
    // Writes the index of the MOV file, so it has to follow the last packet and come before the
    // file is closed.
    checked(av_write_trailer(output));
}

GifTiming readGifTiming(const QString& path)
{
    GifTiming timing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return timing;
    const QByteArray bytes = file.readAll();
    // Reading past the end gives 0, which ends a run of sub-blocks, so a file cut short ends the
    // walk instead of reading outside the buffer.
    const auto byte = [&](qsizetype at) { return at < bytes.size() ? int(std::uint8_t(bytes[at])) : 0; };
    // Block by block, as a decoder reads it: the picture data may hold the
    // bytes of an extension's start anywhere.
    const auto colourTable = [&](int flags) { return flags & 0x80 ? 3 * (2 << (flags & 7)) : 0; };
    // Past a run of sub-blocks (each a length and its bytes, up to a 0).
    const auto skipSubBlocks = [&](qsizetype at) {
        // For 04, four bytes and 00, the position moves on by 5 to the 0, and the return steps
        // over that.
        while (at < bytes.size() && byte(at) != 0)
            at += 1 + byte(at);
        return at + 1;
    };
    // Byte 10 holds the table's flags: F7 means 2 << 7 = 256 colours of 3 bytes, so the first
    // block starts at 13 + 768 = 781.
    qsizetype at = 13 + colourTable(byte(10)); // header, screen descriptor, global colours
    while (at < bytes.size() && byte(at) != 0x3B) {
        if (byte(at) == 0x21) {
            // Graphic control extension: 21 F9 04 <flags> <delay lo> <delay hi> ….
            if (byte(at + 1) == 0xF9 && byte(at + 2) == 4)
                timing.delays.push_back(byte(at + 4) | byte(at + 5) << 8);
            // Past the 21 and the label, for every kind of extension, including those not looked
            // into.
            at = skipSubBlocks(at + 2);
        } else if (byte(at) == 0x2C) {
            const qsizetype start = at;
            at += 10 + colourTable(byte(at + 9)); // image descriptor, local colours
            at = skipSubBlocks(at + 1); // past the LZW code size
            timing.pictureBytes.push_back(int(at - start));
        } else {
            break; // not a GIF block
        }
    }
    // The application extension that repeats the file, with a count of 0: forever.
    timing.loopsForever = bytes.contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 15));
    return timing;
}

// A plain mean of the three colours, not a weighted luma: pure red counts as 85. Expects four
// bytes per pixel and at least one pixel.
double meanBrightness(const Picture& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.data.data() + size_t(y) * picture.strides[0];
        for (int x = 0; x < picture.width; ++x)
            sum += (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2]) / 3.0;
    }
    return sum / (picture.width * picture.height);
}

Picture textPage(int width, int height, unsigned seed)
{
    // The standard fixes this generator's sequence, and the draws are reduced with % rather than a
    // library-dependent distribution, so a seed gives the same page everywhere. Changing the order
    // or number of draws changes the page.
    std::mt19937 random(seed);
    Picture page;
    page.allocate(PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(page.data.data() + size_t(y) * size_t(page.strides[0]), 255, size_t(width) * 4);
    for (int top = 2; top + 13 <= height; top += 13) {
        for (int left = 2; left + 6 <= width - 2;) {
            // A word of 2 to 9 letters, then a space.
            const int letters = 2 + int(random() % 8);
            // A word that reaches the right margin is cut there, and its remaining letters take no
            // draws.
            for (int n = 0; n < letters && left + 6 <= width - 2; ++n, left += 6) {
                for (int y = 3; y < 11; ++y) {
                    for (int x = 0; x < 5; ++x) {
                        if (random() % 10 == 0) {
                            uint8_t* p = page.data.data() + size_t(top + y) * size_t(page.strides[0]) + size_t(left + x) * 4;
                            p[0] = p[1] = p[2] = 0x20;
                        }
                    }
                }
            }
            left += 6;
        }
    }
    return page;
}

std::optional<Picture> pictureShownAt(const QString& path, double seconds)
{
    MediaReader reader(path);
    std::optional<Picture> shown;
    while (auto picture = reader.nextPicture()) {
        // The millisecond of tolerance lets a picture count whose stored time was rounded to
        // slightly after the time asked for. Pictures come in order, so the first later one ends
        // the search.
        if (picture->time > seconds + 1e-3)
            break;
        shown = std::move(picture);
    }
    return shown;
}

Picture encodedOnce(const Picture& picture, const QString& path)
{
    {
        // The inner block destroys the writer before the file is opened for reading.
        MovieWriter writer(path);
        MovieWriter::VideoSettings settings;
        settings.width = picture.width;
        settings.height = picture.height;
        settings.preset = QStringLiteral("medium");
        settings.crf = 23;
        writer.addVideo(settings);
        writer.start();
        writer.appendVideo(picture.view(), 0);
        writer.finish();
    }
    auto decoded = pictureShownAt(path, 0);
    if (!decoded)
        throw MediaError(QStringLiteral("The movie has no picture."), AVERROR_INVALIDDATA);
    return std::move(*decoded);
}

// Does not compare the sizes: the caller makes sure that they match. Rows are found through each
// picture's own stride, as the two may be padded differently.
double colourSquares(const Picture& picture, const Picture& reference)
{
    double sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* p = picture.bytes() + size_t(y) * size_t(picture.strides[0]);
        const uint8_t* q = reference.bytes() + size_t(y) * size_t(reference.strides[0]);
        for (int x = 0; x < picture.width * 4; ++x) {
            // The fourth byte is alpha or, in BGRX, filler, and is no colour error.
            if (x % 4 != 3)
                sum += (double(p[x]) - q[x]) * (double(p[x]) - q[x]);
        }
    }
    return sum;
}

// A mean squared error of 1 gives 48.1 dB. Equal pictures would give infinity, so 99 stands for
// them. `values` must not be 0; the callers here check for empty input.
double psnrOf(double squares, double values)
{
    const double mse = squares / values;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

double colourPsnr(const Picture& picture, const Picture& reference)
{
    if (picture.width != reference.width || picture.height != reference.height || picture.width <= 0)
        return 0;
    return psnrOf(colourSquares(picture, reference), double(picture.width) * picture.height * 3);
}

// Errors are pooled before the logarithm is taken: two pictures of one size with mean squared
// errors of 0 and 2 give 48.1 dB, whereas averaging 99 and 45.1 dB would hide the bad one.
double colourPsnr(const QString& path, const QString& reference)
{
    MediaReader pictures(path);
    MediaReader references(reference);
    double sum = 0;
    double values = 0;
    for (;;) {
        // Both readers advance together, and the shorter movie ends the comparison.
        const auto picture = pictures.nextPicture();
        const auto expected = references.nextPicture();
        if (!picture || !expected)
            break;
        if (picture->width != expected->width || picture->height != expected->height)
            return 0;
        sum += colourSquares(*picture, *expected);
        values += double(picture->width) * picture->height * 3;
    }
    // Without a single pair of pictures the answer is 0, not the 99 of a perfect match.
    return values > 0 ? psnrOf(sum, values) : 0;
}

} // namespace orlentis::media
