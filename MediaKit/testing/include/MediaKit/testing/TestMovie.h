// Short synthetic movies (a moving pattern and a tone) written with our own
// movie writer, so that tests and benchmarks of the media layer and its users
// make their inputs on the spot instead of keeping binary files; and a look
// at the timing of a written GIF and at a decoded picture.
#pragma once

#include "MediaKit/MovieWriter.h"
#include "MediaKit/MediaError.h"
#include "MediaKit/Picture.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orlentis::media {

struct TestMovie {
    int width = 320;
    int height = 240;
    double seconds = 1;
    double frameRate = 25;
    VideoCodec codec = VideoCodec::h264;
    Container container = Container::mov;
    bool video = true;
    bool sound = true; // a 440 Hz stereo tone at 48 kHz
    int rotation = 0; // clockwise display rotation in degrees
    bool fastStart = false;
    bool fragmented = false;
    QString preset = QStringLiteral("ultrafast"); // "ultrafast" makes no B-frames, slower presets do
    double keyframeInterval = 2; // seconds
};

// Writes the movie to `path`. Throws MediaError.
void writeTestMovie(const QString& path, const TestMovie& movie = {});

// The Y, Cb and Cr of `rgb` (0xRRGGBB) in `range` by the matrix whose luma
// weights of red and blue are `kr` and `kb` (BT.601: 0.299 and 0.114;
// BT.709: 0.2126 and 0.0722).
std::array<std::uint8_t, 3> yuvOf(unsigned rgb, double kr, double kb, ColourRange range = ColourRange::limited);

// A movie in one colour, `rgb` (0xRRGGBB), that says nothing of its colours
// (no colour description in its H.264 stream or its QuickTime file), as
// many films have: its limited-range YUV values are those of the matrix
// players assume at its size (BT.709 from 1280 columns or more than 576
// lines, else BT.601). Throws MediaError.
void writeUntaggedMovie(const QString& path, int width, int height, unsigned rgb, double seconds = 0.4);

// What a GIF file says about its pace, for tests of GIF writing: each
// picture's delay in hundredths of a second, from its graphic control
// extension, and whether the file loops forever; the bytes each picture
// takes (its place, colours and data). Empty when unreadable.
struct GifTiming {
    std::vector<int> delays;
    bool loopsForever = false;
    std::vector<int> pictureBytes;
};
GifTiming readGifTiming(const QString& path);

// The mean brightness of a decoded picture's pixels, 0…255.
double meanBrightness(const Picture& picture);

// A white page of lines of dark, text-like glyphs in cells of 6 × 13
// pixels, a tenth of each glyph inked, as BGRA: what a page of text costs an
// encoder. The same for the same seed.
Picture textPage(int width, int height, unsigned seed = 1);

// The picture the movie at `path` shows at `seconds` (the last one not
// later), as BGRA; nothing when it has none by then. Throws MediaError.
std::optional<Picture> pictureShownAt(const QString& path, double seconds);

// `picture` encoded once by x264 at its defaults (preset medium, CRF 23)
// into `path`, and decoded again. Throws MediaError.
Picture encodedOnce(const Picture& picture, const QString& path);

// The PSNR of the colours of `picture` against `reference` (both BGRA or
// BGRX of one size), in dB; 0 when their sizes differ.
double colourPsnr(const Picture& picture, const Picture& reference);
// The squared differences of the colours of two pictures of one size,
// summed; and the PSNR in dB of such a sum over `values` colour values.
double colourSquares(const Picture& picture, const Picture& reference);
double psnrOf(double squares, double values);

// The PSNR of the colours of every picture of the movie or GIF at `path`
// against the picture in the same place of `reference`, from their squared
// errors over the pictures both have, in dB; 0 when they differ in size.
// Throws MediaError.
double colourPsnr(const QString& path, const QString& reference);

} // namespace orlentis::media
