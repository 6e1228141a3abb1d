// The converter's and the optimizer's estimates of an operation's memory
// against what it really takes: each file is converted or optimized alone in
// a process of its own (ImageOpsPeakHelper), so that its peak is that
// operation's and no other test's.
#include "ImageFixtures.h"
#include "ImageOps/ImageConversion.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Checks that the memory estimate for a conversion or optimization is neither too low nor far too
// high. Each row of the table names a fixture picture and an operation; the test writes the
// picture to a temporary folder, runs the helper process on it and reads back two figures, the
// measured peak and the estimate. Both are in bytes, and this constant turns them into MiB for the
// tolerances and the failure message.
constexpr qint64 mib = qint64(1) << 20;

// One row of the table. The last two members have defaults, so a row that keeps metadata without
// resizing must still spell out std::nullopt before true.
struct NeedCase {
    const char* name;
    const char* input; // the fixture's format
    PictureOptions picture;
    const char* operation; // a conversion's format or an optimizer's mode
    std::optional<int> maxPixelSize = std::nullopt;
    bool keepMetadata = false;
};

struct Measure {
    // The -1 defaults mark a run that gave no figures; the test's check for a peak above zero
    // turns them into a failure.
    qint64 peak = -1; // the rise of the helper's resident size over its start
    qint64 estimate = -1;
};

// Converts `input` in the helper; none of the figures when it fails.
Measure measured(const NeedCase& c, const QString& input, const QString& folder)
{
    QProcess helper;
    // The helper's error output goes straight to the test's own, which leaves standard output to
    // the two figures and still shows why a run failed.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(IMAGEOPS_PEAK_HELPER),
        {QString::fromLatin1(c.operation), QString::number(c.maxPixelSize.value_or(0)), c.keepMetadata ? "1" : "0", input, folder});
    // Waits two minutes at most. A helper that cannot start, runs too long, crashes or exits with
    // a code other than 0 gives the -1 defaults.
    if (!helper.waitForFinished(120000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return {};
    // simplified() drops the line end and joins runs of whitespace, so output such as "1000
    // 1200\n" splits into exactly two items. An absent figure falls back to -1.
    const QList<QByteArray> figures = helper.readAllStandardOutput().simplified().split(' ');
    return {figures.value(0, "-1").toLongLong(), figures.value(1, "-1").toLongLong()};
}

class MemoryNeed : public ::testing::TestWithParam<NeedCase> { };

TEST_P(MemoryNeed, EstimateCoversTheMeasuredPeakWithoutWildlyExceedingIt)
{
    const NeedCase c = GetParam();
    // The folder and all that is written to it are removed when the test ends, so large outputs
    // don't pile up from row to row.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = folder.filePath(QStringLiteral("input.") + c.input);
    writeFile(input, makePicture(QString::fromLatin1(c.input), c.picture));
    const auto [peak, estimate] = measured(c, input, folder.path());
    ASSERT_GT(peak, 0);
    SCOPED_TRACE(QStringLiteral("estimate %1 MiB, measured %2 MiB")
                     .arg(double(estimate) / mib, 0, 'f', 1)
                     .arg(double(peak) / mib, 0, 'f', 1)
                     .toStdString());
    // The estimate may fall short by a twentieth of the peak plus 2 MiB, and may reach twice the
    // peak plus 16 MiB. A measured 100 MiB accepts estimates from 93 to 216 MiB. The fixed parts
    // keep small peaks from failing on a few stray pages.
    EXPECT_GE(estimate, peak - peak / 20 - 2 * mib);
    EXPECT_LE(estimate, 2 * peak + 16 * mib);
}

// Photos of six megapixels, read whole or a few rows at a time, to every
// encoder; HEIC (whose encoder is slow) from smaller ones.
constexpr PictureOptions photo {.width = 3000, .height = 2000, .quality = 85, .grain = true};
// Also used for PNG input, where the same flag asks for an interlaced file. Either way the picture
// arrives in several passes over the whole area, so a decoder can't finish the top rows first and
// let them go.
constexpr PictureOptions progressive {.width = 3000, .height = 2000, .quality = 85, .interlaced = true, .grain = true};
constexpr PictureOptions progressive444 {.width = 3000, .height = 2000, .quality = 95, .interlaced = true, .grain = true};
constexpr PictureOptions smallPhoto {.width = 1600, .height = 1200, .quality = 85, .grain = true};
constexpr PictureOptions smallProgressive {.width = 1600, .height = 1200, .quality = 85, .interlaced = true, .grain = true};
// Designated initializers must follow the order in which PictureOptions declares its members, so a
// new option goes in at its declared place and not simply at the end.
constexpr PictureOptions interlacedWithAlpha {.width = 3000, .height = 2000, .alpha = true, .interlaced = true, .grain = true};
// Exif orientation 6 asks for a quarter turn: each row of the upright picture is a column of the
// stored one, so it can't be made from a few stored rows.
constexpr PictureOptions quarterTurned {.width = 3000, .height = 2000, .orientation = 6, .quality = 85, .grain = true};
// Orientation 3 is a half turn, so the first upright row is the last stored one.
constexpr PictureOptions upsideDown {.width = 3000, .height = 2000, .orientation = 3, .quality = 85, .grain = true};
constexpr PictureOptions withExif {.width = 3000, .height = 2000, .metadata = true, .quality = 85, .grain = true};
constexpr PictureOptions flat {.width = 3000, .height = 2000};
// Sixteen bits double the size of each sample: three channels at 6 megapixels take 36,000,000
// bytes, against 18,000,000 at eight bits.
constexpr PictureOptions wide {.width = 3000, .height = 2000, .grain = true, .sixteenBit = true};
constexpr PictureOptions smallWide {.width = 1600, .height = 1200, .grain = true, .sixteenBit = true};
constexpr PictureOptions cmyk {.width = 3000, .height = 2000, .quality = 85, .grain = true, .cmyk = true};
constexpr PictureOptions smallCMYK {.width = 1600, .height = 1200, .quality = 85, .grain = true, .cmyk = true};
constexpr PictureOptions large {.width = 6000, .height = 4000, .quality = 85, .grain = true};
constexpr PictureOptions largeInterlaced {.width = 4000, .height = 3000, .interlaced = true, .grain = true};

// The fixture format and the options are chosen separately, so one set of options serves several
// formats. The first member of a row becomes the test's name, which GoogleTest requires to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, MemoryNeed,
    ::testing::Values(NeedCase {"baselineJPEGToJPEG", "jpeg", photo, "jpeg"},
        NeedCase {"baselineJPEGToPNG", "jpeg", photo, "png"},
        NeedCase {"baselineJPEGToTIFF", "jpeg", photo, "tiff"},
        NeedCase {"baselineJPEGToWebP", "jpeg", photo, "webp"},
        NeedCase {"baselineJPEGToHEIC", "jpeg", smallPhoto, "heic"},
        NeedCase {"progressiveJPEGToJPEG", "jpeg", progressive, "jpeg"},
        NeedCase {"progressive444JPEGToJPEG", "jpeg", progressive444, "jpeg"},
        NeedCase {"progressiveJPEGToWebP", "jpeg", progressive, "webp"},
        NeedCase {"progressiveJPEGToTIFF", "jpeg", progressive, "tiff"},
        NeedCase {"progressiveJPEGResized", "jpeg", progressive, "jpeg", 1000},
        NeedCase {"progressiveJPEGToHEIC", "jpeg", smallProgressive, "heic"},
        NeedCase {"pngToJPEG", "png", photo, "jpeg"},
        NeedCase {"interlacedPNGToJPEG", "png", progressive, "jpeg"},
        NeedCase {"interlacedPNGWithAlphaToWebP", "png", interlacedWithAlpha, "webp"},
        NeedCase {"tiffToJPEG", "tiff", photo, "jpeg"},
        NeedCase {"tiffToPNG", "tiff", photo, "png"},
        NeedCase {"heicToJPEG", "heic", smallPhoto, "jpeg"},
        NeedCase {"heicToWebP", "heic", smallPhoto, "webp"},
        NeedCase {"webpToJPEG", "webp", photo, "jpeg"},
        NeedCase {"webpToPNG", "webp", photo, "png"},
        NeedCase {"gifToPNG", "gif", flat, "png"},
        NeedCase {"quarterTurnedJPEGToJPEG", "jpeg", quarterTurned, "jpeg"},
        NeedCase {"quarterTurnedJPEGKeepingIt", "jpeg", quarterTurned, "jpeg", std::nullopt, true},
        NeedCase {"quarterTurnedJPEGResized", "jpeg", quarterTurned, "webp", 1000},
        NeedCase {"upsideDownJPEGToJPEG", "jpeg", upsideDown, "jpeg"},
        NeedCase {"upsideDownJPEGToWebP", "jpeg", upsideDown, "webp"},
        NeedCase {"jpegWithExifToTIFFKeepingIt", "jpeg", withExif, "tiff", std::nullopt, true},
        NeedCase {"sixteenBitPNGToWebP", "png", wide, "webp"},
        NeedCase {"sixteenBitPNGToHEIC", "png", smallWide, "heic"},
        NeedCase {"cmykJPEGToWebP", "jpeg", cmyk, "webp"},
        NeedCase {"cmykJPEGToHEIC", "jpeg", smallCMYK, "heic"},
        NeedCase {"largeJPEGToWebP", "jpeg", large, "webp"},
        NeedCase {"baselineJPEGLossless", "jpeg", photo, "lossless"},
        NeedCase {"baselineJPEGKeepingMetadata", "jpeg", withExif, "lossless", std::nullopt, true},
        NeedCase {"progressiveJPEGLossless", "jpeg", progressive, "lossless"},
        NeedCase {"progressive444JPEGLossless", "jpeg", progressive444, "lossless"},
        NeedCase {"baselineJPEGSmaller", "jpeg", photo, "smallerJPEG"},
        NeedCase {"progressiveJPEGSmaller", "jpeg", progressive, "smallerJPEG"},
        NeedCase {"largeJPEGSmaller", "jpeg", large, "smallerJPEG"},
        NeedCase {"pngLossless", "png", photo, "lossless"},
        NeedCase {"interlacedPNGLossless", "png", largeInterlaced, "lossless"},
        NeedCase {"sixteenBitPNGLossless", "png", wide, "lossless"}),
    [](const ::testing::TestParamInfo<NeedCase>& info) { return std::string(info.param.name); });

} // namespace
