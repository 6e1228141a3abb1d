// The settings values of the converter and the optimizer.
#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"

#include <gtest/gtest.h>

using namespace orlentis;

// Raw values and titles are compared as whole lists, so a format added, removed or moved in
// allFormats() fails here. Each raw value must also lead back to its own format.
TEST(ImageFormats, RawValuesTitlesAndLossiness)
{
    QStringList raws, titles;
    for (auto format : ImageConversion::allFormats()) {
        raws << rawValue(format);
        titles << title(format);
        EXPECT_EQ(ImageConversion::formatFromRawValue(rawValue(format)), format);
    }
    EXPECT_EQ(raws, QStringList({"png", "jpeg", "heic", "tiff", "webp"}));
    EXPECT_EQ(titles, QStringList({"PNG", "JPEG", "HEIC", "TIFF", "WEBP"}));
    // Lookup is case-sensitive: "png" is a raw value, its title "PNG" is not.
    EXPECT_FALSE(ImageConversion::formatFromRawValue("PNG"));
    EXPECT_FALSE(isLossy(ImageConversion::Format::png));
    EXPECT_TRUE(isLossy(ImageConversion::Format::webp));
    EXPECT_FALSE(isLossy(ImageConversion::Format::tiff));
}
