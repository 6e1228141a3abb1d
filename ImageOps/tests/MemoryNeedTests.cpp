// The converter's estimate of a conversion's memory against what converting
// the file really takes: each file is converted alone in a process of its
// own (ImageOpsPeakHelper), so that its peak is that conversion's and no
// other test's.
#include "ImageFixtures.h"
#include "ImageOps/ImageConversion.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

using Format = ImageConversion::Format;

constexpr qint64 mib = qint64(1) << 20;

struct NeedCase {
    const char* name;
    const char* input; // the fixture's format
    PictureOptions picture;
    Format output;
    std::optional<int> maxPixelSize = std::nullopt;
    bool keepMetadata = false;
};

struct Measure {
    qint64 peak = -1; // the rise of the helper's resident size over its start
    qint64 estimate = -1;
};

// Converts `input` in the helper; none of the figures when it fails.
Measure measured(const NeedCase& c, const QString& input, const QString& folder)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(IMAGEOPS_PEAK_HELPER),
        {rawValue(c.output), QString::number(c.maxPixelSize.value_or(0)), c.keepMetadata ? "1" : "0", input, folder});
    if (!helper.waitForFinished(120000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return {};
    const QList<QByteArray> figures = helper.readAllStandardOutput().simplified().split(' ');
    return {figures.value(0, "-1").toLongLong(), figures.value(1, "-1").toLongLong()};
}

class MemoryNeed : public ::testing::TestWithParam<NeedCase> { };

TEST_P(MemoryNeed, EstimateCoversTheMeasuredPeakWithoutWildlyExceedingIt)
{
    const NeedCase c = GetParam();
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
    EXPECT_GE(estimate, peak - peak / 20 - 2 * mib);
    EXPECT_LE(estimate, 2 * peak + 16 * mib);
}

// Photos of six megapixels, read whole or a few rows at a time, to every
// encoder; HEIC (whose encoder is slow) from smaller ones.
constexpr PictureOptions photo {.width = 3000, .height = 2000, .quality = 85, .grain = true};
constexpr PictureOptions progressive {.width = 3000, .height = 2000, .quality = 85, .interlaced = true, .grain = true};
constexpr PictureOptions progressive444 {.width = 3000, .height = 2000, .quality = 95, .interlaced = true, .grain = true};
constexpr PictureOptions smallPhoto {.width = 1600, .height = 1200, .quality = 85, .grain = true};
constexpr PictureOptions smallProgressive {.width = 1600, .height = 1200, .quality = 85, .interlaced = true, .grain = true};
constexpr PictureOptions interlacedWithAlpha {.width = 3000, .height = 2000, .alpha = true, .interlaced = true, .grain = true};
constexpr PictureOptions quarterTurned {.width = 3000, .height = 2000, .orientation = 6, .quality = 85, .grain = true};
constexpr PictureOptions upsideDown {.width = 3000, .height = 2000, .orientation = 3, .quality = 85, .grain = true};
constexpr PictureOptions withExif {.width = 3000, .height = 2000, .metadata = true, .quality = 85, .grain = true};
constexpr PictureOptions flat {.width = 3000, .height = 2000};

INSTANTIATE_TEST_SUITE_P(Inputs, MemoryNeed,
    ::testing::Values(NeedCase {"baselineJPEGToJPEG", "jpeg", photo, Format::jpeg},
        NeedCase {"baselineJPEGToPNG", "jpeg", photo, Format::png},
        NeedCase {"baselineJPEGToTIFF", "jpeg", photo, Format::tiff},
        NeedCase {"baselineJPEGToWebP", "jpeg", photo, Format::webp},
        NeedCase {"baselineJPEGToHEIC", "jpeg", smallPhoto, Format::heic},
        NeedCase {"progressiveJPEGToJPEG", "jpeg", progressive, Format::jpeg},
        NeedCase {"progressive444JPEGToJPEG", "jpeg", progressive444, Format::jpeg},
        NeedCase {"progressiveJPEGToWebP", "jpeg", progressive, Format::webp},
        NeedCase {"progressiveJPEGToTIFF", "jpeg", progressive, Format::tiff},
        NeedCase {"progressiveJPEGResized", "jpeg", progressive, Format::jpeg, 1000},
        NeedCase {"progressiveJPEGToHEIC", "jpeg", smallProgressive, Format::heic},
        NeedCase {"pngToJPEG", "png", photo, Format::jpeg},
        NeedCase {"interlacedPNGToJPEG", "png", progressive, Format::jpeg},
        NeedCase {"interlacedPNGWithAlphaToWebP", "png", interlacedWithAlpha, Format::webp},
        NeedCase {"tiffToJPEG", "tiff", photo, Format::jpeg},
        NeedCase {"tiffToPNG", "tiff", photo, Format::png},
        NeedCase {"heicToJPEG", "heic", smallPhoto, Format::jpeg},
        NeedCase {"heicToWebP", "heic", smallPhoto, Format::webp},
        NeedCase {"webpToJPEG", "webp", photo, Format::jpeg},
        NeedCase {"webpToPNG", "webp", photo, Format::png},
        NeedCase {"gifToPNG", "gif", flat, Format::png},
        NeedCase {"quarterTurnedJPEGToJPEG", "jpeg", quarterTurned, Format::jpeg},
        NeedCase {"quarterTurnedJPEGKeepingIt", "jpeg", quarterTurned, Format::jpeg, std::nullopt, true},
        NeedCase {"quarterTurnedJPEGResized", "jpeg", quarterTurned, Format::webp, 1000},
        NeedCase {"upsideDownJPEGToJPEG", "jpeg", upsideDown, Format::jpeg},
        NeedCase {"upsideDownJPEGToWebP", "jpeg", upsideDown, Format::webp},
        NeedCase {"jpegWithExifToTIFFKeepingIt", "jpeg", withExif, Format::tiff, std::nullopt, true}),
    [](const ::testing::TestParamInfo<NeedCase>& info) { return std::string(info.param.name); });

} // namespace
