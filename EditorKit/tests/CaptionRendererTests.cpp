// Caption bubbles: their cache keys, the smallest font, shrinking to fit and
// the bound on the cache.
#include "EditorKit/render/CaptionRenderer.h"
#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>

using namespace orlentis;

TEST(CaptionRenderer, SizesRoundToTheirCacheKey)
{
    CaptionRenderer renderer;
    const auto first = renderer.image("Hello there", 48.4, 600.4);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer.image("Hello there", 47.6, 599.6), first); // both round to 48 and 600
    EXPECT_EQ(renderer.cacheCount(), 1);
    EXPECT_TRUE(renderer.isCached({"Hello there", 48, 600}));
    EXPECT_EQ(CaptionRenderer::key("a", 2.5, -2.5), (CaptionRenderer::Key {"a", 3, -3})); // halves away from zero
    EXPECT_NE(renderer.image("Hello there", 49, 600), first);
}

TEST(CaptionRenderer, SmallestFontAndEmptyText)
{
    CaptionRenderer renderer;
    EXPECT_FALSE(renderer.image("Hi", 3.4, 500));
    EXPECT_TRUE(renderer.image("Hi", 3.5, 500));
    EXPECT_FALSE(renderer.image("", 40, 500));
    EXPECT_EQ(renderer.cacheCount(), 1); // nothing stored for no bubble
}

TEST(CaptionRenderer, BubbleIsWhiteTextOnTranslucentBlack)
{
    const auto bubble = CaptionRenderer::draw("Mmmm", 40, 1000);
    ASSERT_TRUE(bubble);
    // Padding 0.6 f on the sides and 0.35 f above and below the line.
    EXPECT_GT(bubble->width(), 48);
    EXPECT_GT(bubble->height(), 28 + 30);
    EXPECT_LT(bubble->height(), 28 + 80);
    // The padding is the bubble's black at 62 %; somewhere in the middle is text.
    const std::uint32_t pad = bubble->pixel(bubble->width() / 2, 2);
    EXPECT_NEAR(int(pad >> 24), 158, 2);
    EXPECT_EQ(pad & 0xffffff, 0u);
    int brightest = 0;
    for (int x = 0; x < bubble->width(); ++x)
        brightest = std::max(brightest, int(bubble->pixel(x, bubble->height() / 2) & 0xff));
    EXPECT_GT(brightest, 200);
}

TEST(CaptionRenderer, LongLineShrinksItsFontAndStaysOnOneLine)
{
    const QString text = "A caption far too long to fit into the narrow width it is given";
    const auto wide = CaptionRenderer::draw(text, 40, 100000);
    const auto narrow = CaptionRenderer::draw(text, 40, 600);
    ASSERT_TRUE(wide && narrow);
    // Shrunk: the padding shrinks with the font, so the bubble comes out narrower than M.
    EXPECT_LE(narrow->width(), 600);
    EXPECT_GT(narrow->width(), 500);
    EXPECT_LT(narrow->height(), wide->height());
    // Never below 4: a tiny width still gives a (too wide) bubble.
    const auto tiny = CaptionRenderer::draw(text, 40, 10);
    ASSERT_TRUE(tiny);
    EXPECT_GT(tiny->width(), 10);
}

TEST(CaptionRenderer, CacheIsEmptiedWhenItOverflows)
{
    CaptionRenderer renderer;
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(renderer.image(QString("line %1").arg(i), 20, 400));
    EXPECT_EQ(renderer.cacheCount(), 65);
    ASSERT_TRUE(renderer.image("one more", 20, 400));
    EXPECT_EQ(renderer.cacheCount(), 1);
    EXPECT_TRUE(renderer.isCached({"one more", 20, 400}));
}
