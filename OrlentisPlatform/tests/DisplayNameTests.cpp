// Monitor names read from EDID blocks.
#include "OrlentisPlatform/DisplayName.h"

#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// A 128-byte EDID base block whose descriptors are `descriptors` (18 bytes
// each, from the first descriptor slot on).
QByteArray edid(const std::vector<QByteArray>& descriptors)
{
    QByteArray block(128, '\0');
    const char header[] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    block.replace(0, 8, QByteArray(header, 8));
    int at = 54;
    for (const QByteArray& d : descriptors) {
        block.replace(at, 18, d.leftJustified(18, ' ', true));
        at += 18;
    }
    return block;
}

QByteArray textDescriptor(uint8_t tag, const QByteArray& text)
{
    QByteArray d(5, '\0');
    d[3] = char(tag);
    return d + text;
}

} // namespace

TEST(DisplayName, MonitorNameFromEdid)
{
    // A detailed timing (non-zero pixel clock) before the descriptors.
    const QByteArray timing = QByteArray::fromHex("023a801871382d40582c4500fd1e1100001e");
    const QByteArray serial = textDescriptor(0xFF, "5CD123\n");
    const std::pair<QByteArray, QString> cases[] = {
        {edid({timing, serial, textDescriptor(0xFC, "DELL U2720Q\n")}), "DELL U2720Q"},
        {edid({textDescriptor(0xFC, "LG HDR 4K\n  ")}), "LG HDR 4K"},
        {edid({textDescriptor(0xFC, "ABCDEFGHIJKLM")}), "ABCDEFGHIJKLM"}, // all 13 characters, no end mark
        {edid({timing, serial}), ""}, // names no monitor
        {edid({textDescriptor(0xFC, "Bad\x01name\n")}), ""}, // not text
        {edid({textDescriptor(0xFC, "Cut")}).left(100), ""}, // shorter than a block
        {QByteArray(128, '\0'), ""}, // no EDID header
        {QByteArray(), ""},
    };
    for (const auto& [block, name] : cases)
        EXPECT_EQ(monitorNameFromEdid(block), name) << block.toHex().toStdString();
}
