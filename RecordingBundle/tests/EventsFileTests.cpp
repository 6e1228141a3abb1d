// The exact text of the lines of a bundle's pointer-event file.
#include "RecordingBundle/EventsFile.h"

#include <gtest/gtest.h>

using namespace orlentis;

// Calls the line builders with fixed values and compares whole strings, so a change in member
// order, spacing or number form shows up here.
TEST(EventsFile, LineFormats)
{
    EXPECT_EQ(EventsFile::moveLine(12.5, 512, -1440), R"({"t":12.5,"type":"move","x":512.0,"y":-1440.0})");
    EXPECT_EQ(EventsFile::buttonLine(3, true, 0, 0.1, 7.25), R"({"t":3.0,"type":"down","button":0,"x":0.1,"y":7.25})");
    // Fractions keep the digits they need, as in 1234.000125, while whole values such as 1 still
    // get ".0".
    EXPECT_EQ(EventsFile::buttonLine(1234.000125, false, 1, 1, 2), R"({"t":1234.000125,"type":"up","button":1,"x":1.0,"y":2.0})");
    EXPECT_EQ(EventsFile::cursorLine(0.5, QStringLiteral("32fc2217a7beda8c"), 4, 4.5, 32, 32),
        R"({"t":0.5,"type":"cursor","id":"32fc2217a7beda8c","hx":4.0,"hy":4.5,"w":32.0,"h":32.0})");
    EXPECT_EQ(EventsFile::windowLine(2.25, 1436, 449, 484, 316),
        R"({"t":2.25,"type":"window","x":1436.0,"y":449.0,"w":484.0,"h":316.0})");
    EXPECT_EQ(EventsFile::number(1.0 / 3), "0.3333333333333333");
    // Negative zero keeps its sign.
    EXPECT_EQ(EventsFile::number(-0.0), "-0.0");
}
