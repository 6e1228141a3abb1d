// The pointer of a Wayland screen stream: its cursor metadata read into
// pointer updates, and those placed in the recording's global points.
#include "RecorderKit/wayland/StreamPointerSource.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace orlentis;

namespace {

// A cursor metadata block as a stream carries it: the cursor, then (when
// `bitmap`) a 2 × 2 BGRA bitmap of straight colours.
std::vector<uint8_t> cursorMeta(uint32_t id, spa_point position, bool bitmap)
{
    std::vector<uint8_t> block(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 16, 0);
    auto* cursor = reinterpret_cast<spa_meta_cursor*>(block.data());
    cursor->id = id;
    cursor->position = position;
    cursor->hotspot = {1, 0};
    if (bitmap) {
        cursor->bitmap_offset = sizeof(spa_meta_cursor);
        auto* map = reinterpret_cast<spa_meta_bitmap*>(block.data() + sizeof(spa_meta_cursor));
        map->format = SPA_VIDEO_FORMAT_BGRA;
        map->size = {2, 2};
        map->stride = 8;
        map->offset = sizeof(spa_meta_bitmap);
        const uint8_t pixels[16] = {0, 0, 255, 255, /**/ 0, 255, 0, 128, /**/ 255, 0, 0, 255, /**/ 0, 0, 0, 0};
        std::memcpy(block.data() + sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap), pixels, sizeof pixels);
    }
    return block;
}

} // namespace

TEST(StreamPointer, CursorMetadataBecomesPointerPlaceAndImage)
{
    EXPECT_FALSE(PipeWireStream::readCursor(cursorMeta(0, {5, 5}, true).data(), 64)) << "id 0: no new pointer data";
    const auto withImage = cursorMeta(7, {10, 20}, true);
    EXPECT_FALSE(PipeWireStream::readCursor(withImage.data(), sizeof(spa_meta_cursor) - 1)) << "cut short";
    // A bitmap reaching past the block is not read; the place still is.
    const auto cut = PipeWireStream::readCursor(withImage.data(), withImage.size() - 1);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->image);

    const auto update = PipeWireStream::readCursor(withImage.data(), withImage.size());
    ASSERT_TRUE(update && update->image);
    EXPECT_EQ(update->position, QPoint(10, 20));
    EXPECT_EQ(update->hotspot, QPoint(1, 0));
    EXPECT_EQ(update->image->size(), QSize(2, 2));
    EXPECT_EQ(update->image->pixel(0, 0), 0xffff0000u); // opaque red
    EXPECT_EQ(qAlpha(update->image->pixel(1, 0)), 128);
    EXPECT_EQ(qAlpha(update->image->pixel(1, 1)), 0);

    // Placed in global points, y up, from where the picture lies.
    StreamPointerSource pointer(QPointF(1920, 0), 1080);
    EXPECT_FALSE(pointer.location());
    pointer.update(*update);
    EXPECT_EQ(pointer.location(), QPointF(1930, 1060));
    const auto image = pointer.cursor();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->hotX, 1);
    const uint64_t serial = image->serial;

    // A move without a new bitmap keeps the image; a bitmap without pixels hides it.
    pointer.update(*PipeWireStream::readCursor(cursorMeta(7, {11, 20}, false).data(), 64));
    EXPECT_EQ(pointer.location(), QPointF(1931, 1060));
    ASSERT_TRUE(pointer.cursor());
    EXPECT_EQ(pointer.cursor()->serial, serial);
    auto hidden = cursorMeta(7, {11, 20}, true);
    reinterpret_cast<spa_meta_bitmap*>(hidden.data() + sizeof(spa_meta_cursor))->offset = 0;
    pointer.update(*PipeWireStream::readCursor(hidden.data(), hidden.size()));
    EXPECT_FALSE(pointer.cursor());

    // On an output at 1.5 the stream's pixels are two thirds of a point.
    StreamPointerSource scaled(QPointF(1920, 0), 1080, 1.5);
    scaled.update(*update);
    EXPECT_EQ(scaled.location(), QPointF(1920 + 10 / 1.5, 1080 - 20 / 1.5));
    ASSERT_TRUE(scaled.cursor());
    EXPECT_EQ(scaled.cursor()->width, 2);
    EXPECT_DOUBLE_EQ(scaled.cursor()->pointWidth, 2 / 1.5);
    EXPECT_DOUBLE_EQ(scaled.cursor()->hotX, 1 / 1.5);
}
