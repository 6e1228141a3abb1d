// The optimizer's operation on real files made in the test: naming, the
// shorter of result and input, pixels kept, orientation kept, rejections.
#include "ImageFixtures.h"
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"

#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

using Kind = ImageOptimization::Failure::Kind;

// Mode and metadata must be spelled out by each test; the quality falls back to the optimizer's
// own default, which the first test pins at 0.82.
ImageOptimization settings(ImageOptimization::Mode mode, bool removeMetadata, double quality = 0.82)
{
    ImageOptimization optimization;
    optimization.mode = mode;
    optimization.removeMetadata = removeMetadata;
    optimization.quality = quality;
    return optimization;
}

// Dereferences the artifact's URL, so it suits only results that were written to a file.
QString fileName(const ImageOptimization::Result& result) { return QFileInfo(*result.artifact.url).fileName(); }

} // namespace

TEST(ImageOptimizationValues, DefaultsModesAndSavings)
{
    const ImageOptimization defaults;
    EXPECT_EQ(defaults.mode, ImageOptimization::Mode::lossless);
    EXPECT_DOUBLE_EQ(defaults.quality, 0.82);
    EXPECT_TRUE(defaults.removeMetadata);
    EXPECT_EQ(ImageOptimization::modeFromRawValue("smallerJPEG"), ImageOptimization::Mode::smallerJPEG);
    EXPECT_EQ(ImageOptimization::modeFromRawValue("lossless"), ImageOptimization::Mode::lossless);
    // Raw values are case-sensitive, and an unknown one gives an empty optional rather than a
    // default mode.
    EXPECT_FALSE(ImageOptimization::modeFromRawValue("Lossless"));
    EXPECT_EQ(title(ImageOptimization::Mode::smallerJPEG), "Smaller JPEGs");
    ImageOptimization::Result result;
    result.originalBytes = result.optimizedBytes = 500;
    EXPECT_EQ(result.savedBytes(), 0);
    // Growth counts as no saving: 500 − 700 gives 0, not −200, while 500 − 200 below gives 300.
    result.optimizedBytes = 700;
    EXPECT_EQ(result.savedBytes(), 0);
    result.optimizedBytes = 200;
    EXPECT_EQ(result.savedBytes(), 300);
}

TEST(ImageOptimization, LosslessJPEGKeepingMetadataIsAnExactCopyNamedOptimized)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("photo.jpeg");
    const QByteArray original = makePicture("jpeg", {.metadata = true});
    writeFile(input, original);
    JobContext context;
    context.output = OutputPolicy(OutputPolicy::Destination::nextToInput(), dir.path());
    // Lossless and keeping metadata leaves nothing to take out, so the output must match the input
    // byte for byte.
    const auto optimization = settings(ImageOptimization::Mode::lossless, false);

    const auto first = optimization.run(input, context);
    // The extension is normalized too: the input ends in .jpeg, the output in .jpg.
    EXPECT_EQ(fileName(first), "photo (optimized).jpg");
    EXPECT_EQ(readFile(*first.artifact.url), original);
    EXPECT_EQ(first.savedBytes(), 0);
    EXPECT_EQ(first.originalBytes, original.size());
    EXPECT_EQ(first.artifact.kind, ArtifactKind::image);

    // The first result already holds the name, so the second run adds a number instead of
    // overwriting it, and the input stays as it was.
    EXPECT_EQ(fileName(optimization.run(input, context)), "photo (optimized) (1).jpg");
    EXPECT_EQ(readFile(input), original);
}

TEST(ImageOptimization, LosslessJPEGLosesMetadataButNotPixelsOrOrientation)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("turned.jpg");
    // Stored as 48 × 64. Losing the orientation along with the other metadata would show the
    // picture on its side.
    writeFile(input, makePicture("jpeg", {.width = 64, .height = 48, .orientation = 6, .metadata = true}));
    const auto result = settings(ImageOptimization::Mode::lossless, true).run(input, contextFor(out.path()));
    EXPECT_GT(result.savedBytes(), 0);
    EXPECT_EQ(result.optimizedBytes, QFileInfo(*result.artifact.url).size());
    const Probe written = probe(*result.artifact.url);
    // The XMP packet also says 6, but the next check shows that it is gone, so this value has to
    // come from the file's own orientation tag.
    EXPECT_EQ(written.orientation, 6);
    EXPECT_FALSE(written.hasXmp);
    EXPECT_EQ(written.exifMake, QString());
    // Equal decoded pixels show that the picture wasn't encoded again with loss.
    EXPECT_EQ(decodedPixels(*result.artifact.url), decodedPixels(input));
}

TEST(ImageOptimization, PNGPixelsAreIdenticalAfterOptimizingInEitherMode)
{
    for (auto mode : ImageOptimization::allModes()) {
        QTemporaryDir in, out;
        const QString input = in.filePath("screenshot.png");
        // Compression level 0 leaves plenty to save, so the result must be strictly smaller. The
        // fourth band is noise as well, so changing the colour under fully transparent pixels
        // would fail the comparison.
        writeFile(input, makeNoisePNG(120, 80, 4, 0));
        // A quality of 0.1 would visibly damage the pixels if it were applied to a PNG, so their
        // equality shows that it is ignored in both modes.
        const auto result = settings(mode, true, 0.1).run(input, contextFor(out.path()));
        EXPECT_EQ(fileName(result), "screenshot (optimized).png");
        EXPECT_LT(result.optimizedBytes, result.originalBytes);
        EXPECT_EQ(decodedPixels(*result.artifact.url), decodedPixels(input));
    }
}

TEST(ImageOptimization, PNGNamedJPGIsTreatedAsPNG)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("misnamed.jpg");
    writeFile(input, makeNoisePNG(40, 40, 3, 0));
    const auto result = settings(ImageOptimization::Mode::smallerJPEG, true).run(input, contextFor(out.path()));
    // The content decides, not the name: the output gets .png, and the JPEG mode doesn't make the
    // pixels lossy.
    EXPECT_EQ(fileName(result), "misnamed (optimized).png");
    EXPECT_EQ(decodedPixels(*result.artifact.url), decodedPixels(input));
}

TEST(ImageOptimization, ReencodingKeepsOrientationEvenWithoutMetadata)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("turned.jpg");
    // Quality 100 going in and 0.5 for the result leave a wide margin, so the file is sure to
    // shrink and the copy of the input isn't chosen.
    writeFile(input, makePicture("jpeg", {.width = 200, .height = 120, .orientation = 6, .metadata = true, .quality = 100}));
    const auto result = settings(ImageOptimization::Mode::smallerJPEG, true, 0.5).run(input, contextFor(out.path()));
    EXPECT_GT(result.savedBytes(), 0);
    const Probe written = probe(*result.artifact.url);
    EXPECT_EQ(written.orientation, 6);
    EXPECT_FALSE(written.hasXmp);
    EXPECT_EQ(written.exifMake, QString());
    // Re-encoding changes pixels, so they can't be compared exactly. The quadrants, sampled after
    // the orientation is applied, show that the picture was neither turned twice nor left
    // untagged.
    EXPECT_TRUE(written.redTopLeft && written.blueBottomRight);
}

TEST(ImageOptimization, ReencodingThatGrowsTheFileWritesACopyOfTheInput)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("small.jpg");
    // Quality 5 has already thrown most detail away, so encoding again at 1.0 gives a larger file
    // and the original bytes win.
    const QByteArray original = makePicture("jpeg", {.width = 64, .height = 64, .quality = 5});
    writeFile(input, original);
    const auto result = settings(ImageOptimization::Mode::smallerJPEG, false, 1.0).run(input, contextFor(out.path()));
    EXPECT_EQ(readFile(*result.artifact.url), original);
    EXPECT_EQ(result.savedBytes(), 0);
}

// Files the optimizer refuses: the message, and nothing left behind.
TEST(ImageOptimization, RejectionTable)
{
    const QByteArray pngFile = makeNoisePNG(16, 16, 3, 0);
    const auto pngChunks = PNGOptimization::parseChunks(pngFile);
    // The acTL chunk goes right after the header chunk, ahead of the image data, where it has to
    // stand to mark a PNG as animated. Its length is given because the payload contains NUL bytes.
    QByteArray animatedPNG = pngFile.left(8) + pngChunks[0].encoded
        + PNGOptimization::makeChunk("acTL", QByteArray("\0\0\0\1\0\0\0\0", 8));
    // Chunk 0 is already in place, so copying starts at 1.
    for (qsizetype i = 1; i < pngChunks.size(); ++i)
        animatedPNG += pngChunks[i].encoded;
    const QByteArray jpegFile = makePicture("jpeg", {.width = 64, .height = 64});

    struct Case {
        QString name;
        QByteArray bytes;
        Kind kind;
        QString message;
    };
    // The cut of 30 bytes goes past the 12 bytes of IEND into the chunk before it. The GIF has
    // three frames yet counts as unsupported, not animated, so the format is judged before the
    // number of frames.
    const QList<Case> cases = {
        {"text.jpg", "Just some words.", Kind::unreadable, "Couldn't read this image."},
        {"empty.png", {}, Kind::unreadable, "Couldn't read this image."},
        {"cut.png", pngFile.left(pngFile.size() - 30), Kind::unreadable, "Couldn't read this image."},
        {"cut.jpg", jpegFile.left(jpegFile.size() / 2), Kind::unreadable, "Couldn't read this image."},
        {"frames.gif", makePicture("gif", {.pages = 3}), Kind::unsupported, "Choose a PNG or JPEG image."},
        {"picture.webp", makePicture("webp"), Kind::unsupported, "Choose a PNG or JPEG image."},
        {"picture.tiff", makePicture("tiff"), Kind::unsupported, "Choose a PNG or JPEG image."},
        {"picture.heic", makePicture("heic"), Kind::unsupported, "Choose a PNG or JPEG image."},
        {"moving.png", animatedPNG, Kind::animated, "Animated and multi-image files aren't supported by this optimizer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        QTemporaryDir in, out;
        const QString input = in.filePath(c.name);
        writeFile(input, c.bytes);
        // Both modes must refuse in the same way, since each file is rejected for what it is and
        // not for how it would be optimized.
        for (auto mode : ImageOptimization::allModes()) {
            try {
                settings(mode, true).run(input, contextFor(out.path()));
                ADD_FAILURE() << "optimized";
            } catch (const ImageOptimization::Failure& failure) {
                EXPECT_EQ(failure.kind(), c.kind);
                EXPECT_EQ(failure.message(), c.message);
            }
        }
        // Checked after both modes have run, hidden entries included, so a forgotten temporary
        // file shows up.
        EXPECT_EQ(folderEntries(out.path()), QStringList());
    }
}

TEST(ImageOptimization, MissingInputGivesTheFileSystemError)
{
    QTemporaryDir out;
    // A missing file must surface as a FileError, not as the "unreadable" failure given to a file
    // that exists but can't be decoded.
    EXPECT_THROW(ImageOptimization().run(out.filePath("gone.png"), contextFor(out.path())), FileError);
}

// JPEGs smaller than the decoder's eighth-size shrink on a side: the check
// decode of both modes and a thumbnail read them at a shrink they can take.
TEST(ImageOptimization, TinyAndThinJPEGsAreOptimizedAndThumbnailed)
{
    // At an eighth, 8 × 8 is the smallest square that still fills a pixel. 4 × 6160 is long enough
    // to call for a strong shrink while its width can't take one.
    const QList<QSize> sizes = {{1, 1}, {4, 4}, {7, 9}, {8, 8}, {4, 6160}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        QTemporaryDir in, out;
        const QString input = in.filePath("tiny.jpg");
        writeFile(input, makePicture("jpeg", {.width = size.width(), .height = size.height()}));
        const auto source = ImageSource::open(input);
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->check().isNull());
        const CodecImage thumbnail = source->thumbnail(64);
        ASSERT_FALSE(thumbnail.isNull()) << qPrintable(thumbnail.failureReason());
        // The longer side is limited to 64 but not enlarged: 7 × 9 keeps 9, and 4 × 6160 comes
        // down to 64.
        EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), std::min(64, std::max(size.width(), size.height())));
        for (auto mode : ImageOptimization::allModes())
            EXPECT_NO_THROW(settings(mode, true).run(input, contextFor(out.path()))) << qPrintable(rawValue(mode));
    }
}
