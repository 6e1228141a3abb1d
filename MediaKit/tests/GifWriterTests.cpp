// Animated GIFs: every picture kept, at the asked size and pace, with its colours.
#include "MediaKit/GifWriter.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::media;

// Draws synthetic BGRA pictures, encodes them to a GIF in a temporary folder, and reads the result
// back to compare picture count, pace, colours, file size or palette changes with what was given.
// Settings go in before the first append(), the pictures follow in order, and finish() must come
// before the file is read or measured. The tests refill one pixel buffer between calls, so they
// also rely on append() being done with the caller's pixels when it returns. Decoded rows are
// addressed through the picture's stride, the given ones as tightly packed.
TEST(GifWriter, WritesEveryPictureScaledAtItsPaceWithItsColours)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.gif");
    GifWriter writer(path, 80, 60, 10);
    // Half red, half blue for five pictures, then green for five.
    std::vector<std::uint8_t> pixels(160 * 120 * 4);
    for (int f = 0; f < 10; ++f) {
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                std::uint8_t* p = pixels.data() + (y * 160 + x) * 4;
                const bool green = f >= 5;
                const bool left = x < 80;
                p[0] = !green && !left ? 255 : 0; // blue
                p[1] = green ? 255 : 0;
                p[2] = !green && left ? 255 : 0; // red
                p[3] = 255;
            }
        }
        // The source is twice the writer's size in both directions, so each append also scales,
        // from 160x120 to 80x60.
        writer.append(FrameView::packed(PixelFormat::bgra, 160, 120, pixels.data(), 160 * 4));
    }
    writer.finish();
    EXPECT_EQ(writer.frameCount(), 10);

    MediaReader reader(path);
    ASSERT_TRUE(reader.info().video);
    EXPECT_EQ(reader.info().video->codec, "gif");
    EXPECT_EQ(reader.info().video->width, 80);
    EXPECT_EQ(reader.info().video->height, 60);
    std::vector<Picture> pictures;
    while (auto picture = reader.nextPicture())
        pictures.push_back(*picture);
    ASSERT_EQ(pictures.size(), 10u);
    // Ten pictures at 10 a second start at 0, 0.1 and so on, the last at 9/10 = 0.9. The tolerance
    // is just over a hundredth of a second, the unit in which GIF stores delays.
    EXPECT_NEAR(pictures.back().time, 0.9, 0.011);
    // Gives the first of a pixel's four bytes, so index 0 is blue, 1 green and 2 red.
    auto pixel = [](const Picture& p, int x, int y) { return p.data.data() + y * p.strides[0] + x * 4; };
    // After scaling, the edge between red and blue lies at x = 40. The samples at 10 and 70 stay
    // well away from it, where scaling cannot have blended the two.
    const std::uint8_t* red = pixel(pictures[0], 10, 30);
    EXPECT_GT(red[2], 200);
    EXPECT_LT(red[0], 50);
    const std::uint8_t* blue = pixel(pictures[0], 70, 30);
    EXPECT_GT(blue[0], 200);
    EXPECT_LT(blue[2], 50);
    const std::uint8_t* green = pixel(pictures[9], 40, 30);
    EXPECT_GT(green[1], 200);
    EXPECT_LT(green[2], 50);
}

TEST(GifWriter, RefusesAFileWithoutPictures)
{
    QTemporaryDir dir;
    GifWriter writer(dir.filePath("empty.gif"), 8, 8, 10);
    // Nothing was appended, so finish() has no picture to write and must throw. A width of zero is
    // refused earlier, by the constructor.
    EXPECT_THROW(writer.finish(), MediaError);
    EXPECT_THROW(GifWriter(dir.filePath("bad.gif"), 0, 8, 10), MediaError);
}

TEST(GifWriter, FixedDelayForEveryPictureAndEndlessLoop)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("paced.gif");
    GifWriter writer(path, 16, 16, 15);
    // At 15 a second a picture would last 100/15 = 6.67 hundredths, which no whole delay matches.
    // The fixed delay takes the place of that pace.
    writer.setFrameDelay(7);
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0);
    for (int f = 0; f < 30; ++f) {
        // Each grey is 8 above the last, up to 29 * 8 = 232, so no two neighbours are equal and
        // none overflows a byte.
        std::fill(pixels.begin(), pixels.end(), std::uint8_t(f * 8));
        writer.append(FrameView::packed(PixelFormat::bgra, 16, 16, pixels.data(), 16 * 4));
    }
    EXPECT_THROW(writer.setFrameDelay(5), MediaError); // too late
    writer.finish();

    const GifTiming timing = readGifTiming(path);
    // All thirty delays must be 7, the last picture's included.
    EXPECT_EQ(timing.delays, std::vector<int>(30, 7));
    EXPECT_TRUE(timing.loopsForever);
}

TEST(GifWriter, APictureThatGoesBackToTheFirstOnesColoursShowsAsItIs)
{
    // Plain pictures, so that each one's palette is its colour alone: the
    // ones that go back to the first picture's colour after another come
    // with the first one's palette again.
    const struct {
        const char* name;
        // One grey per picture. Repeats in a row count too: each must come back as a picture of
        // its own.
        std::vector<std::uint8_t> greys;
    } cases[] = {
        {"black, white flashes", {0, 0, 255, 0, 0, 255, 255, 0, 0}},
        {"white, black flashes", {255, 0, 255, 255, 0, 255}},
        {"three greys", {40, 200, 40, 120, 40, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("plain.gif");
        GifWriter writer(path, 32, 18, 15);
        std::vector<std::uint8_t> pixels(32 * 18 * 4);
        for (const std::uint8_t grey : c.greys) {
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = i % 4 == 3 ? 255 : grey;
            writer.append(FrameView::packed(PixelFormat::bgra, 32, 18, pixels.data(), 32 * 4));
        }
        writer.finish();

        MediaReader reader(path);
        std::vector<int> shown;
        // Samples the middle of the 32x18 picture, x = 16 and y = 9; the + 1 picks the green byte,
        // which equals the other two in a grey.
        while (auto picture = reader.nextPicture())
            shown.push_back(picture->data[std::size_t(9 * picture->strides[0] + 16 * 4 + 1)]);
        // Stops here on a wrong count, since the loop below uses the same index for both lists.
        ASSERT_EQ(shown.size(), c.greys.size());
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_NEAR(shown[k], c.greys[k], 3) << "picture " << k;
    }
}

TEST(GifWriter, AStillPictureIsWrittenOnceWhole)
{
    // A busy picture that then stands still: the pictures after the first
    // hold only what changed, which is nothing.
    QTemporaryDir dir;
    std::vector<std::uint8_t> pixels(160 * 90 * 4);
    // Multiplying the index by a large odd number scatters the bytes into noise, which compresses
    // badly. That makes the first picture large, so a second full copy would show in the file
    // size.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 4 == 3 ? 255 : std::uint8_t((i * 2654435761u) >> 13);
    auto write = [&](const QString& name, int count) {
        const QString path = dir.filePath(name);
        GifWriter writer(path, 160, 90, 15);
        for (int k = 0; k < count; ++k)
            writer.append(FrameView::packed(PixelFormat::bgra, 160, 90, pixels.data(), 160 * 4));
        writer.finish();
        // Measured while the writer still exists, so finish() itself must have put every byte on
        // disk.
        return QFileInfo(path).size();
    };
    const qint64 one = write("one.gif", 1);
    const qint64 still = write("still.gif", 30);
    // Allows 3000 bytes for the 29 repeats, about 103 each, while a picture has 160 * 90 = 14400
    // pixels.
    EXPECT_LT(still, one + 30 * 100) << one;
}

TEST(GifWriter, APictureOfFewerColoursThanAGifHoldsComesBackExactly)
{
    // Noise of 200 colours (which the codes of a picture this size fill the
    // code table with many times over), then the same with a band changed:
    // every pixel of both is decoded as it was given.
    QTemporaryDir dir;
    const QString path = dir.filePath("noise.gif");
    const int w = 301, h = 173;
    std::vector<std::uint32_t> colours(200);
    // The mask keeps the top five bits of each channel. With 200 entries the table stays below the
    // 256 colours a GIF palette can hold, so nothing has to be approximated.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = std::uint32_t((i * 2654435761u) & 0xF8F8F8);
    std::vector<std::uint8_t> first(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < first.size() / 4; ++i) {
        // Steps through the table by 7919 and shifts by 31 more every 32 pixels, so neighbours
        // differ: pixel 0 takes entry 0, pixel 1 entry 7919 % 200 = 119.
        const std::uint32_t c = colours[(i * 7919u + (i >> 5) * 31u) % colours.size()];
        first[i * 4] = std::uint8_t(c);
        first[i * 4 + 1] = std::uint8_t(c >> 8);
        first[i * 4 + 2] = std::uint8_t(c >> 16);
        first[i * 4 + 3] = 255;
    }
    // The band shows the same colours elsewhere.
    std::vector<std::uint8_t> second = first;
    // Fifty rows of 80 pixels, written from x = 100, come from 60 rows lower at x = 7. The lowest
    // row read is 149, inside the 173. Copying from the first picture keeps the source free of
    // rows already changed.
    for (int y = 40; y < 90; ++y)
        std::memcpy(&second[std::size_t(y * w + 100) * 4], &first[std::size_t((y + 60) * w + 7) * 4], 80 * 4);
    GifWriter writer(path, w, h, 10);
    for (const auto* pixels : {&first, &second})
        writer.append(FrameView::packed(PixelFormat::bgra, w, h, pixels->data(), w * 4));
    writer.finish();

    MediaReader reader(path);
    for (const auto* pixels : {&first, &second}) {
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture.has_value());
        // Counts the differing bytes instead of checking each one, which would be 301 * 173 * 3 =
        // 156219 expectations. Alpha is left out.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += picture->data[std::size_t(y) * std::size_t(picture->strides[0]) + std::size_t(x) * 4 + std::size_t(c)]
                        != (*pixels)[std::size_t(y * w + x) * 4 + std::size_t(c)];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(GifWriter, ColoursThatComeUpAreAddedAndAScreenOfOtherColoursGetsItsOwn)
{
    // A page of text (two colours), then stripes of 40 colours (added to the
    // page's), then a gradient of thousands (no room: chosen anew, once):
    // each drawn close to its colours.
    QTemporaryDir dir;
    const QString path = dir.filePath("colours.gif");
    const int w = 192, h = 108;
    const Picture page = textPage(w, h);
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    // Channel a rises across and channel b rises down, each from 0 to 255; dividing by w - 1 and h
    // - 1 makes the last column and row reach 255. All 192 * 108 = 20736 pixels get different
    // colours.
    const auto gradient = [&](int a, int b) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = pixels.data() + std::size_t(y * w + x) * 4;
                p[0] = p[1] = p[2] = 0;
                p[a] = std::uint8_t(x * 255 / (w - 1));
                p[b] = std::uint8_t(y * 255 / (h - 1));
                p[3] = 255;
            }
        return FrameView::packed(PixelFormat::bgra, w, h, pixels.data(), w * 4);
    };
    std::vector<Picture> given;
    GifWriter writer(path, w, h, 15);
    // Keeps a copy of what was appended, because the next stripes or gradient overwrite the shared
    // buffer. Rows are copied one by one as the two strides may differ.
    const auto add = [&](const FrameView& view) {
        writer.append(view);
        Picture copy;
        copy.allocate(PixelFormat::bgra, w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(copy.data.data() + std::size_t(y) * std::size_t(copy.strides[0]), view.planes[0] + y * view.strides[0], std::size_t(w) * 4);
        given.push_back(std::move(copy));
    };
    for (int k = 0; k < 3; ++k)
        add(page.view());
    const auto stripes = [&] {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Maps x from 0 to 191 onto stripes 0 to 39. Blue then runs from 0 to 234 and
                // green from 255 down to 21, so every stripe has its own colour.
                const int stripe = x * 40 / w;
                std::uint8_t* p = pixels.data() + std::size_t(y * w + x) * 4;
                p[0] = std::uint8_t(stripe * 6);
                p[1] = std::uint8_t(255 - stripe * 6);
                p[2] = std::uint8_t(stripe % 2 ? 200 : 40);
                p[3] = 255;
            }
        return FrameView::packed(PixelFormat::bgra, w, h, pixels.data(), w * 4);
    };
    for (int k = 0; k < 3; ++k)
        add(stripes());
    EXPECT_EQ(writer.paletteChanges(), 0) << "the page's colours leave room for the stripes'";
    // The same gradient three times may cost one new palette only: the repeats must go on using
    // the one chosen for the first.
    for (int k = 0; k < 3; ++k)
        add(gradient(2, 1));
    writer.finish();
    EXPECT_EQ(writer.paletteChanges(), 1);

    MediaReader reader(path);
    for (std::size_t k = 0; k < given.size(); ++k) {
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture.has_value());
        // By the usual definition, 30 dB is a root mean square error of about 8 levels out of 255:
        // close, but not exact as in the noise test.
        EXPECT_GT(colourPsnr(*picture, given[k]), 30) << "picture " << k;
    }
}
