// Converting images across the five formats: orientation, resizing,
// metadata, naming and the failures.
#include "ImageFixtures.h"
#include "ImageOps/ImageConversion.h"
#include "ImageOps/PNGOptimization.h"
#include "WebPEncoding.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// The libvips loader name that the probe should report for a file written in `format`.
// ConversionTable compares the two, so a right file extension alone doesn't pass.
QString loaderFor(ImageConversion::Format format)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a format is added.
    switch (format) {
    case ImageConversion::Format::png:
        return "pngload";
    case ImageConversion::Format::jpeg:
        return "jpegload";
    case ImageConversion::Format::heic:
        return "heifload";
    case ImageConversion::Format::tiff:
        return "tiffload";
    case ImageConversion::Format::webp:
        return "webpload";
    case ImageConversion::Format::gif: // not an output
        break;
    }
    return {};
}

// One row of the table. `maxPixelSize` bounds the longer side; without a value the picture keeps
// its size.
struct ConversionCase {
    ImageConversion::Format format;
    std::optional<int> maxPixelSize;
    bool keepMetadata;
};

// Empty because TEST_P only needs a fixture class that carries the parameter; the rows come from
// INSTANTIATE_TEST_SUITE_P below.
class ConversionTable : public ::testing::TestWithParam<ConversionCase> { };

// A photo stored turned with orientation 6 and carrying metadata, converted
// every way: it always shows upright; the stored pixels and the orientation
// survive only where the new file keeps the orientation.
TEST_P(ConversionTable, ShowsUprightAndCarriesMetadataAsAsked)
{
    const ConversionCase c = GetParam();
    QTemporaryDir in, out;
    const QString input = in.filePath("photo.jpg");
    // Width and height are those of the picture as shown. Orientation 6 is a quarter turn, so the
    // pixels of this 30 × 20 picture lie in the file as 20 × 30.
    writeFile(input, makePicture("jpeg", {.width = 30, .height = 20, .orientation = 6, .metadata = true}));

    const ImageConversion conversion(c.format, 0.8, c.maxPixelSize, c.keepMetadata);
    const Artifact artifact = conversion.run(input, contextFor(out.path()));

    // An assertion that ends the test, because `url` is dereferenced from here on.
    ASSERT_TRUE(artifact.url);
    EXPECT_EQ(QFileInfo(*artifact.url).fileName(), "photo." + type(c.format).preferredExtension());
    EXPECT_EQ(artifact.kind, ArtifactKind::image);
    // The result must be the only entry, so a temporary file left beside it fails the test too.
    EXPECT_EQ(folderEntries(out.path()), QStringList({QFileInfo(*artifact.url).fileName()}));

    const Probe written = probe(*artifact.url);
    ASSERT_TRUE(written.loaded);
    EXPECT_EQ(written.loader, loaderFor(c.format));
    // Checked in both branches below, so the corners are those of the picture as shown. They also
    // catch a half turn, which leaves width and height the same and would pass the size checks.
    EXPECT_TRUE(written.redTopLeft && written.blueBottomRight) << "written sideways";

    // The pixels stay turned only when nothing forces them upright: resizing does, dropping the
    // metadata does (the orientation goes with it), and so does writing HEIC or WebP.
    const bool keepsTurnedPixels = !c.maxPixelSize && c.keepMetadata
        && (c.format == ImageConversion::Format::jpeg || c.format == ImageConversion::Format::png
            || c.format == ImageConversion::Format::tiff);
    if (keepsTurnedPixels) {
        EXPECT_EQ(written.orientation, 6);
        EXPECT_EQ(written.storedWidth, 20);
        EXPECT_EQ(written.storedHeight, 30);
    } else {
        // No orientation and orientation 1 both mean upright. The XMP must not mention one either,
        // or a viewer that honours it would turn upright pixels again.
        EXPECT_TRUE(!written.orientation || *written.orientation == 1);
        EXPECT_FALSE(written.xmp.contains("Orientation")) << written.xmp.constData();
        // The limit of 16 applies to the longer side and the shorter one follows in proportion: 20
        // × 16 / 30 = 10.67, rounded to 11.
        const int longest = c.maxPixelSize ? 16 : 30;
        EXPECT_EQ(written.storedWidth, longest);
        EXPECT_EQ(written.storedHeight, c.maxPixelSize ? 11 : 20);
    }
    if (c.keepMetadata) {
        // HEIC files carry the Exif only; WebP gets the Exif as XMP.
        if (c.format != ImageConversion::Format::heic) {
            EXPECT_TRUE(written.hasXmp);
        }
        // TIFF is left out here: with metadata kept, its XMP is checked above but its camera name
        // is not.
        if (c.format == ImageConversion::Format::jpeg || c.format == ImageConversion::Format::png
            || c.format == ImageConversion::Format::heic) {
            // Only the beginning is compared, so text that the probe's value has after the name
            // doesn't matter.
            EXPECT_TRUE(written.exifMake.startsWith("TestCamera"));
        }
    } else {
        EXPECT_FALSE(written.hasXmp);
        EXPECT_EQ(written.exifMake, QString());
    }
}

// The lambda is called on the spot and gives 5 formats × 2 sizes × 2 metadata choices = 20 cases.
INSTANTIATE_TEST_SUITE_P(AllFormats, ConversionTable,
    ::testing::ValuesIn([] {
        std::vector<ConversionCase> cases;
        for (auto format : ImageConversion::allFormats()) {
            for (std::optional<int> size : {std::optional<int>(), std::optional<int>(16)}) {
                for (bool keep : {false, true})
                    cases.push_back({format, size, keep});
            }
        }
        return cases;
    }()),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        // GoogleTest wants unique names of letters, digits and underscores, so the parts are
        // joined without separators, as in "pngResizedKeepMetadata". All three fields must take
        // part, or two cases would share a name.
        return (rawValue(info.param.format) + (info.param.maxPixelSize ? "Resized" : "FullSize")
            + (info.param.keepMetadata ? "KeepMetadata" : "NoMetadata"))
            .toStdString();
    });

// Input and output share folder, base name and extension here, the one case where a conversion
// could overwrite its own source. The new file has to step aside to "photo (1).png" and the source
// must keep its bytes.
TEST(ImageConversion, ConvertingToTheSameFormatNextToTheInputTakesTheNextFreeName)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("photo.png");
    const QByteArray original = makePicture("png");
    writeFile(input, original);
    JobContext context;
    context.output = OutputPolicy(OutputPolicy::Destination::nextToInput(), dir.path());
    const Artifact artifact = ImageConversion(ImageConversion::Format::png, 0.8, false).run(input, context);
    EXPECT_EQ(*artifact.url, dir.filePath("photo (1).png"));
    EXPECT_EQ(readFile(input), original);
}

// The size shows that one page was taken: three pages joined into one tall picture, as libvips can
// load them, would be 60 pixels high instead of 20.
TEST(ImageConversion, MultiPageSourceGivesItsFirstPage)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("pages.tif");
    writeFile(input, makePicture("tiff", {.pages = 3}));
    const Artifact artifact = ImageConversion(ImageConversion::Format::png, 0.8, false).run(input, contextFor(out.path()));
    const Probe written = probe(*artifact.url);
    EXPECT_EQ(written.storedWidth, 30);
    EXPECT_EQ(written.storedHeight, 20);
    EXPECT_TRUE(written.redTopLeft);
}

// Inputs that are not images, or damaged ones, fail with the converter's
// message and leave nothing in the output folder, whatever the format.
TEST(ImageConversion, UnreadableAndDamagedInputsFailAndLeaveNothing)
{
    QTemporaryDir in;
    std::vector<std::pair<QString, QByteArray>> inputs = {
        {"notes.jpg", "This is plain text, not a picture.\n"},
        {"empty.png", {}},
    };
    for (const QString format : {"jpeg", "png", "tiff", "heic", "webp", "gif"}) {
        const QByteArray whole = makePicture(format, {.width = 64, .height = 48});
        // Half of a file is never a whole picture, so these inputs must fail in every output
        // format.
        inputs.push_back({"cut-" + format, whole.left(whole.size() / 2)});
        QByteArray scrambled = whole;
        // The first third stays intact so that the file can still be recognised as its format.
        // After that every seventh byte changes for certain, since XOR with a value other than
        // zero never gives the same byte back.
        for (qsizetype i = scrambled.size() / 3; i < scrambled.size(); i += 7)
            scrambled[i] = char(scrambled[i] ^ 0x5a);
        inputs.push_back({"scrambled-" + format, scrambled});
    }
    for (const auto& [name, bytes] : inputs) {
        const QString input = in.filePath(name);
        writeFile(input, bytes);
        for (auto format : ImageConversion::allFormats()) {
            // A new folder for each run, so that a leftover belongs to exactly this input and
            // format, and the file from a scrambled input that did convert doesn't spoil the next
            // check.
            QTemporaryDir out;
            // Depends on the names given above: plain text, the empty file and the cut files must
            // fail, while scrambled ones may go either way.
            const bool mustFail = !name.startsWith("scrambled");
            try {
                ImageConversion(format, 0.8, false).run(input, contextFor(out.path()));
                // A scrambled file may still decode to some picture; it only must not crash.
                EXPECT_FALSE(mustFail) << qPrintable(name) << " converted to " << qPrintable(rawValue(format));
            } catch (const ImageConversion::Failure& failure) {
                if (failure.kind() == ImageConversion::Failure::Kind::tooLargeForHEIC) {
                    // Scrambled dimensions may be too large for HEIC, refused before decoding.
                    EXPECT_FALSE(mustFail) << qPrintable(name);
                } else {
                    EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::unreadable) << qPrintable(name);
                    EXPECT_EQ(failure.message(), "Not a readable image.");
                }
                // Checked only after a failure, because a scrambled file that converts rightly
                // leaves its result here.
                EXPECT_EQ(folderEntries(out.path()), QStringList()) << qPrintable(name);
            } catch (const WebPEncoding::Failure&) {
                // Scrambled dimensions may be too large for WebP.
                EXPECT_FALSE(mustFail) << qPrintable(name);
                EXPECT_EQ(folderEntries(out.path()), QStringList()) << qPrintable(name);
            }
        }
    }
}

// The failures are built directly, so their wording is checked without having to provoke an
// encoder or a disk error.
TEST(ImageConversion, FailureMessages)
{
    using Kind = ImageConversion::Failure::Kind;
    EXPECT_EQ(ImageConversion::Failure(Kind::unsupportedOutput).message(), "This computer can't write that format.");
    EXPECT_EQ(ImageConversion::Failure(Kind::writeFailed).message(), "Couldn't write the converted image.");
    EXPECT_EQ(WebPEncoding::Failure().message(),
        "WebP supports dimensions up to 16,383 pixels. Enable Resize and choose a smaller size.");
}

TEST(ImageConversion, CancelledBeforeStartWritesNothing)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("photo.png");
    writeFile(input, makePicture("png"));
    JobContext context = contextFor(out.path());
    // Cancelled before run() is called, so the outcome doesn't depend on timing. CancellationError
    // must arrive as itself, not as a conversion failure.
    context.cancellation.cancel();
    EXPECT_THROW(ImageConversion(ImageConversion::Format::jpeg, 0.8, false).run(input, context), CancellationError);
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

// The limits are decided from the declared size, before any pixel is decoded:
// a WebP target too large fails as such, and a decompression bomb is refused
// as too large, naming the limit, rather than allocated.
TEST(ImageConversion, DeclaredSizesAreCheckedBeforeDecoding)
{
    QTemporaryDir in;
    const QString wide = in.filePath("wide.png");
    // 20000 × 20000 is 400 million pixels, over the reading limit of 268,435,456 as well as WebP's
    // 16,383 a side. The WebP failure has to come first, since it tells the user what to do.
    writeFile(wide, pngClaiming(20000, 20000));
    {
        QTemporaryDir out;
        EXPECT_THROW(ImageConversion(ImageConversion::Format::webp, 0.8, false).run(wide, contextFor(out.path())),
            WebPEncoding::Failure);
        EXPECT_EQ(folderEntries(out.path()), QStringList());
    }
    const QString bomb = in.filePath("bomb.png");
    // 10,000,000,000 pixels, a product that doesn't fit in 32 bits; a count that wrapped around
    // could slip under the limit.
    writeFile(bomb, pngClaiming(100000, 100000));
    for (auto format : ImageConversion::allFormats()) {
        QTemporaryDir out;
        try {
            // Resizing to 1000 brings the target within the limits of WebP and HEIC, so only the
            // size of the source can be the reason for refusal, the same for every format.
            ImageConversion(format, 0.8, 1000, false).run(bomb, contextFor(out.path()));
            ADD_FAILURE() << "converted";
        } catch (const ImageConversion::Failure& failure) {
            EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::tooLarge);
            EXPECT_EQ(failure.message(), orlentis::testing::shownNumbers("This image is too large to convert. Images of up to 268,435,456 pixels can be read."));
            EXPECT_EQ(failure.details(),
                orlentis::testing::shownNumbers("The image is 100000 \u00D7 100000 pixels; images of up to 268,435,456 pixels can be read."));
        }
        EXPECT_EQ(folderEntries(out.path()), QStringList());
    }
}

// Metadata is kept, yet the pixels are expected upright because the picture is resized. 1200 × 800
// becomes 100 × 67 (800 × 100 / 1200 = 66.67). Reducing twelvefold goes beyond the eighth that
// libjpeg can scale to while decoding, so a turn and a second reduction both have to come out
// right.
TEST(ImageConversion, LargeJPEGResizedThroughTheDecoderStaysUpright)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("big.jpg");
    writeFile(input, makePicture("jpeg", {.width = 1200, .height = 800, .orientation = 8}));
    const Artifact artifact = ImageConversion(ImageConversion::Format::png, 0.8, 100, true).run(input, contextFor(out.path()));
    const Probe written = probe(*artifact.url);
    EXPECT_EQ(written.storedWidth, 100);
    EXPECT_EQ(written.storedHeight, 67);
    EXPECT_TRUE(written.redTopLeft && written.blueBottomRight);
}

// The file chooser and drops offer a file exactly when the converter reads it.
TEST(ImageConversion, OfferedTypesAreTheOnesTheConverterReads)
{
    // `format` serves twice: it says what to write under the name, and whether the name should be
    // offered at all.
    struct Case {
        QString name;
        QString format; // of the picture written under that name; empty: not offered
    };
    const QList<Case> cases = {
        {"a.png", "png"},
        {"a.jpg", "jpeg"},
        {"a.jpeg", "jpeg"},
        {"a.heic", "heic"},
        {"a.heif", "heic"},
        {"a.tif", "tiff"},
        {"a.tiff", "tiff"},
        {"a.webp", "webp"},
        {"a.gif", "gif"},
        {"a.bmp", {}},
        {"a.svg", {}},
        {"a.mov", {}},
    };
    QTemporaryDir in;
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        // The bare name is passed before any file is written, so the type has to come from the
        // extension. It may have no value for an unknown one, hence the test of `type` below.
        const auto type = UniformType::forPath(c.name);
        bool offered = false;
        for (const UniformType& readable : ImageConversion::readableTypes())
            offered = offered || (type && type->conformsTo(readable));
        EXPECT_EQ(offered, !c.format.isEmpty());
        if (!offered)
            continue;
        // Offered names must also convert, which ties readableTypes() to what the decoders really
        // read. Names that are not offered are not tried.
        QTemporaryDir out;
        const QString input = in.filePath(c.name);
        writeFile(input, makePicture(c.format));
        EXPECT_NO_THROW(ImageConversion(ImageConversion::Format::png, 0.8, false).run(input, contextFor(out.path())));
    }
}

} // namespace
