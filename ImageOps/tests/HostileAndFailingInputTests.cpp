// Files that are hostile, too large, of the wrong kind or damaged: each tool
// refuses them with a sentence of its own and the library's reason as
// details, without a word on the terminal.
#include "ImageFixtures.h"
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"
#include "WebPEncoding.h"
#include "testsupport/FifoWatchdog.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <optional>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// A chunk header that declares `length` bytes, with no data behind it.
QByteArray chunkDeclaring(const char* type, quint32 length)
{
    QByteArray header(8, '\0');
    qToBigEndian<quint32>(length, header.data());
    std::memcpy(header.data() + 4, type, 4);
    return header;
}

// A real little picture's header, then a text chunk that claims 2 GB,
// followed by `tail` bytes of the file.
QByteArray pngWithTextClaimingTwoGigabytes(int tail = 1000)
{
    const QList<PNGOptimization::Chunk> chunks = PNGOptimization::parseChunks(makePicture("png"));
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunks.first().encoded;
    file += chunkDeclaring("tEXt", 0x80000000u);
    file += QByteArray("Comment\0", 8).leftJustified(tail, 'x', true);
    return file;
}

// A 2 × 2 24-bit BMP.
QByteArray bmpFile()
{
    QByteArray file(54 + 16, '\0');
    auto put32 = [&](int at, quint32 value) { qToLittleEndian<quint32>(value, file.data() + at); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, quint32(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    file[26] = 1;
    file[28] = 24;
    return file;
}

// The optimizer's failure for `input` in `mode`; none when it optimized.
std::optional<ImageOptimization::Failure> optimizerFailure(const QString& input, ImageOptimization::Mode mode, const QString& out)
{
    ImageOptimization optimization;
    optimization.mode = mode;
    try {
        optimization.run(input, contextFor(out));
    } catch (const ImageOptimization::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace

// A file that ends in the middle of its picture: the user reads our sentence,
// a bug report gets libjpeg's reason, the terminal stays quiet.
TEST(ImageFailures, TruncatedJPEGCarriesTheDecodersReasonInItsDetails)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("cut.jpg");
    const QByteArray whole = makePicture("jpeg", {.width = 256, .height = 192});
    writeFile(input, whole.left(whole.size() / 2));

    QString details;
    const QByteArray terminal = standardErrorOf([&] {
        try {
            ImageConversion(ImageConversion::Format::png, 0.8, false).run(input, contextFor(out.path()));
            ADD_FAILURE() << "converted";
        } catch (const ImageConversion::Failure& failure) {
            EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::unreadable);
            EXPECT_EQ(failure.message(), "Not a readable image.");
            details = failure.details();
        }
        for (auto mode : ImageOptimization::allModes()) {
            const auto failure = optimizerFailure(input, mode, out.path());
            ASSERT_TRUE(failure) << "optimized";
            EXPECT_EQ(failure->kind(), ImageOptimization::Failure::Kind::unreadable);
            EXPECT_FALSE(failure->details().isEmpty());
        }
    });
    EXPECT_TRUE(details.contains("jpeg", Qt::CaseInsensitive)) << qPrintable(details);
    EXPECT_TRUE(details.contains("premature end", Qt::CaseInsensitive) || details.contains("truncated", Qt::CaseInsensitive))
        << qPrintable(details);
    EXPECT_EQ(terminal, QByteArray());
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

// A small JPEG whose frame header is changed to declare 16000 × 16000: its
// scan data ends at the end marker long before the picture does, which
// libjpeg only warns about and fills with grey. Every tool refuses it as
// damaged rather than writing a grey picture of 256 million pixels.
TEST(ImageFailures, JPEGDeclaringMorePictureThanItHoldsIsDamaged)
{
    QByteArray bytes = makePicture("jpeg", {.width = 64, .height = 64});
    qsizetype frame = -1;
    for (qsizetype i = 2; i + 9 < bytes.size() && frame < 0; ++i) {
        if (uchar(bytes[i]) == 0xff && (uchar(bytes[i + 1]) == 0xc0 || uchar(bytes[i + 1]) == 0xc2))
            frame = i;
    }
    ASSERT_GE(frame, 0);
    qToBigEndian<quint16>(16000, bytes.data() + frame + 5); // height
    qToBigEndian<quint16>(16000, bytes.data() + frame + 7); // width
    ASSERT_LT(bytes.size(), 2000);
    QTemporaryDir in, out;
    const QString input = in.filePath("declares-more.jpg");
    writeFile(input, bytes);

    const QByteArray terminal = standardErrorOf([&] {
        for (const auto format : {ImageConversion::Format::png, ImageConversion::Format::jpeg}) {
            SCOPED_TRACE(qPrintable(rawValue(format)));
            try {
                ImageConversion(format, 0.8, false).run(input, contextFor(out.path()));
                ADD_FAILURE() << "converted";
            } catch (const ImageConversion::Failure& failure) {
                EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::unreadable);
                EXPECT_TRUE(failure.details().contains("premature end", Qt::CaseInsensitive)) << qPrintable(failure.details());
            }
        }
        for (auto mode : ImageOptimization::allModes()) {
            const auto failure = optimizerFailure(input, mode, out.path());
            ASSERT_TRUE(failure) << "optimized";
            EXPECT_EQ(failure->kind(), ImageOptimization::Failure::Kind::unreadable);
        }
    });
    EXPECT_EQ(terminal, QByteArray());
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

// Stray bytes between a JPEG's segments are a warning of libjpeg's too, but
// the picture is whole and every viewer shows it: such a file converts, and
// is re-encoded by the optimizer, as any other (where the first pass fails
// on the warning, it is read again through it).
TEST(ImageFailures, JPEGWithStrayBytesBetweenSegmentsIsReadWhole)
{
    QByteArray bytes = makePicture("jpeg", {.width = 64, .height = 48});
    ASSERT_EQ(uchar(bytes[2]), 0xff);
    const qsizetype afterFirstSegment = 4 + qFromBigEndian<quint16>(bytes.constData() + 4);
    bytes.insert(afterFirstSegment, QByteArray("\x12\x34\x56", 3));
    QTemporaryDir in, out;
    const QString input = in.filePath("stray.jpg");
    writeFile(input, bytes);

    for (const auto format : {ImageConversion::Format::png, ImageConversion::Format::jpeg}) {
        SCOPED_TRACE(qPrintable(rawValue(format)));
        EXPECT_NO_THROW(ImageConversion(format, 0.8, false).run(input, contextFor(out.path())));
    }
    for (const auto format : {ImageConversion::Format::webp, ImageConversion::Format::tiff}) {
        SCOPED_TRACE(qPrintable(rawValue(format)));
        EXPECT_NO_THROW(ImageConversion(format, 0.8, 32, false).run(input, contextFor(out.path())));
    }
    EXPECT_FALSE(optimizerFailure(input, ImageOptimization::Mode::smallerJPEG, out.path()));
}

// HEIC holds its picture whole in the encoder: a picture beyond HEVC's
// largest is refused before it is decoded, with or without resizing to a
// size that is still too large, and the message says what to do, its
// numbers as the user's locale writes them (under Arabic too).
TEST(ImageFailures, PictureTooLargeForHEICIsRefusedBeforeDecoding)
{
    QTemporaryDir in, out;
    struct Case {
        quint32 width, height;
        std::optional<int> resize;
        const char* details;
        bool arabic = false;
    };
    for (const Case& c : {Case {16000, 16000, std::nullopt, "The image is 16000 \u00D7 16000 pixels."},
             Case {16000, 16000, 8000, "The image is 8000 \u00D7 8000 pixels."},
             Case {20000, 100, std::nullopt, "The image is 20000 \u00D7 100 pixels."},
             Case {16000, 16000, std::nullopt, "The image is 16000 \u00D7 16000 pixels.", true}}) {
        SCOPED_TRACE(c.details);
        std::optional<ShownLocale> arabic;
        if (c.arabic)
            arabic.emplace(arabicLocale());
        const QString input = in.filePath("large.png");
        writeFile(input, pngClaiming(c.width, c.height));
        try {
            ImageConversion(ImageConversion::Format::heic, 0.8, c.resize, false).run(input, contextFor(out.path()));
            ADD_FAILURE() << "converted";
        } catch (const ImageConversion::Failure& failure) {
            EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::tooLargeForHEIC);
            EXPECT_EQ(failure.message(),
                shownNumbers("HEIC supports images of up to 35,651,584 pixels and 16,384 pixels a side. Enable Resize "
                             "and choose a smaller size."));
            EXPECT_EQ(failure.details(), shownNumbers(QString::fromUtf8(c.details)));
        }
    }
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

// The chunk walk refuses the declared length before any decoder allocates
// it: in a file of about 1 KB, and in one of 44 bytes that ends 3 bytes into
// the chunk.
TEST(ImageFailures, PNGChunkLongerThanTheFileIsRefusedByEveryTool)
{
    for (const int tail : {1000, 3}) {
        SCOPED_TRACE(tail);
        QTemporaryDir in, out;
        const QString input = in.filePath("hostile.png");
        const QByteArray bytes = pngWithTextClaimingTwoGigabytes(tail);
        ASSERT_LT(bytes.size(), 1200);
        writeFile(input, bytes);
        QString reason;
        EXPECT_EQ(ImageSource::fromBytes(bytes, &reason), nullptr);
        EXPECT_TRUE(reason.contains("tEXt")) << qPrintable(reason);
        for (auto format : ImageConversion::allFormats()) {
            try {
                ImageConversion(format, 0.8, 512, false).run(input, contextFor(out.path()));
                ADD_FAILURE() << "converted to " << qPrintable(rawValue(format));
            } catch (const ImageConversion::Failure& failure) {
                EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::unreadable);
                EXPECT_TRUE(failure.details().contains("tEXt")) << qPrintable(failure.details());
            }
        }
        for (auto mode : ImageOptimization::allModes()) {
            const auto failure = optimizerFailure(input, mode, out.path());
            ASSERT_TRUE(failure) << "optimized";
            EXPECT_EQ(failure->kind(), ImageOptimization::Failure::Kind::unreadable);
        }
        EXPECT_EQ(folderEntries(out.path()), QStringList());
    }
}

// One limit for the decoders and the optimizer, named in the failure.
TEST(ImageFailures, ImageOverThePixelLimitIsTooLargeForEveryTool)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("huge.png");
    writeFile(input, pngClaiming(20000, 15000)); // 300 million pixels
    try {
        ImageConversion(ImageConversion::Format::jpeg, 0.8, false).run(input, contextFor(out.path()));
        ADD_FAILURE() << "converted";
    } catch (const ImageConversion::Failure& failure) {
        EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::tooLarge);
        EXPECT_TRUE(failure.message().contains(orlentis::testing::shownNumbers("268,435,456 pixels")));
    }
    for (auto mode : ImageOptimization::allModes()) {
        const auto failure = optimizerFailure(input, mode, out.path());
        ASSERT_TRUE(failure) << "optimized";
        EXPECT_EQ(failure->kind(), ImageOptimization::Failure::Kind::tooLarge);
        EXPECT_EQ(failure->details(), orlentis::testing::shownNumbers("The image is 20000 \u00D7 15000 pixels; images of up to 268,435,456 pixels can be read."));
    }
    // At the limit in pixels, the optimizer's own bound on the inflated data
    // still refuses it, also as too large.
    const QString wide = in.filePath("wide.png");
    writeFile(wide, pngClaiming(16384, 16384));
    try {
        PNGOptimization::optimize(readFile(wide), true, 1);
        ADD_FAILURE() << "optimized";
    } catch (const ImageOptimization::Failure& failure) {
        EXPECT_EQ(failure.kind(), ImageOptimization::Failure::Kind::tooLarge);
    }
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

namespace {

// An uncompressed TIFF of 8 × 2 pixels with 4,096 samples in each, its
// samples all there.
QByteArray tiffWithFourThousandChannels()
{
    const int width = 8, height = 2, samples = 4096;
    const struct {
        quint16 tag, type;
        quint32 value;
    } entries[] = {
        {256, 3, width},
        {257, 3, height},
        {258, 3, 8},
        {259, 3, 1},
        {262, 3, 1},
        {273, 4, 0},
        {277, 3, samples},
        {278, 3, height},
        {279, 4, width * height * samples},
        {284, 3, 1},
    };
    const int count = int(std::size(entries));
    const quint32 pixelsAt = 8 + 2 + 12 * count + 4;
    QByteArray file("II*\0", 4);
    file.append(4, '\0');
    qToLittleEndian<quint32>(8, file.data() + 4);
    QByteArray directory(2 + 12 * count + 4, '\0');
    qToLittleEndian<quint16>(quint16(count), directory.data());
    for (int i = 0; i < count; ++i) {
        char* entry = directory.data() + 2 + 12 * i;
        qToLittleEndian<quint16>(entries[i].tag, entry);
        qToLittleEndian<quint16>(entries[i].type, entry + 2);
        qToLittleEndian<quint32>(1, entry + 4);
        const quint32 value = entries[i].tag == 273 ? pixelsAt : entries[i].value;
        if (entries[i].type == 3)
            qToLittleEndian<quint16>(quint16(value), entry + 8);
        else
            qToLittleEndian<quint32>(value, entry + 8);
    }
    return file + directory + QByteArray(width * height * samples, '\x40');
}

} // namespace

// The decoders work through each colour channel apart, so memory grows
// with the channels as well as with the pixels: an image with more than
// any picture has is refused before a pixel is read, and says why.
TEST(ImageFailures, AnImageWithThousandsOfChannelsIsRefusedUnread)
{
    const QByteArray bytes = tiffWithFourThousandChannels();
    QString reason;
    EXPECT_FALSE(ImageSource::fromBytes(bytes, &reason)) << "read as an image";
    const QString expected = orlentis::testing::shownNumbers("The image has 4,096 colour channels; images of up to 64 can be read.");
    EXPECT_EQ(reason, expected);

    QTemporaryDir in, out;
    const QString input = in.filePath("channels.tif");
    writeFile(input, bytes);
    try {
        ImageConversion(ImageConversion::Format::png, 0.8, false).run(input, contextFor(out.path()));
        ADD_FAILURE() << "converted";
    } catch (const ImageConversion::Failure& failure) {
        EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::unreadable);
        EXPECT_EQ(failure.details(), expected);
    }
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

TEST(ImageFailures, BMPGivenToTheOptimizerAsksForAPNGOrJPEG)
{
    QTemporaryDir in, out;
    for (const QString name : {"picture.bmp", "renamed.png"}) {
        const QString input = in.filePath(name);
        writeFile(input, bmpFile());
        const auto failure = optimizerFailure(input, ImageOptimization::Mode::lossless, out.path());
        ASSERT_TRUE(failure) << "optimized";
        EXPECT_EQ(failure->message(), "Choose a PNG or JPEG image.") << qPrintable(name);
    }
}

// The converter tells an image of a kind it does not read (whatever its
// name says) from a file that is no image at all.
TEST(ImageFailures, TheConverterNamesTheKindsItReadsForABMP)
{
    QTemporaryDir in, out;
    const struct {
        QString name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"picture.bmp", bmpFile(), "This kind of image isn't supported. Choose a PNG, JPEG, HEIC, TIFF, WebP or GIF image."},
        {"renamed.png", bmpFile(), "This kind of image isn't supported. Choose a PNG, JPEG, HEIC, TIFF, WebP or GIF image."},
        {"text.png", "just some words\n", "Not a readable image."},
    };
    for (const auto& c : cases) {
        const QString input = in.filePath(c.name);
        writeFile(input, c.bytes);
        try {
            ImageConversion(ImageConversion::Format::png, 0.8, false).run(input, contextFor(out.path()));
            ADD_FAILURE() << "converted " << qPrintable(c.name);
        } catch (const ImageConversion::Failure& failure) {
            EXPECT_EQ(failure.message(), c.message) << qPrintable(c.name);
        }
    }
    EXPECT_EQ(folderEntries(out.path()), QStringList());
}

TEST(ImageFailures, AMissingFileOrAFifoSaysSoOnBothToolsAndNothingWaitsOnIt)
{
    // Opening a FIFO waits for a writer that never comes; a plain open would
    // hold the job at 0 % for good.
    QTemporaryDir out;
    const QString fifo = out.filePath("queued.png");
    ASSERT_TRUE(plantFifo(fifo));
    FifoWatchdog watchdog({fifo});
    const std::pair<QString, QString> cases[] = {
        {out.filePath("gone.png"), "\u201Cgone.png\u201D no longer exists."},
        {fifo, "\u201Cqueued.png\u201D is not a regular file."},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        try {
            ImageConversion(ImageConversion::Format::jpeg, 0.8, false).run(input, contextFor(out.path()));
            ADD_FAILURE() << "converted";
        } catch (const FileError& error) {
            EXPECT_EQ(error.message(), expected);
        }
        try {
            ImageOptimization().run(input, contextFor(out.path()));
            ADD_FAILURE() << "optimized";
        } catch (const FileError& error) {
            EXPECT_EQ(error.message(), expected);
        }
        QString reason;
        EXPECT_FALSE(ImageSource::open(input, &reason));
        EXPECT_EQ(reason, expected);
    }
    EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
}

TEST(ImageFailures, AnOpenedPictureIsDecodedFromWhatWasOpenedWhenAFifoTakesItsPlace)
{
    // The decoders read the file that was opened and checked, never the path
    // again: a FIFO put there afterwards changes nothing.
    QTemporaryDir dir;
    for (const char* format : {"png", "jpeg", "tiff", "webp", "gif", "heic"}) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("picture.") + format);
        writeFile(path, makePicture(format));
        const std::unique_ptr<ImageSource> source = ImageSource::open(path);
        ASSERT_TRUE(source);
        const QString aside = path + ".fifo";
        ASSERT_TRUE(plantFifo(aside));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(aside, path));
        FifoWatchdog watchdog({path});
        const CodecImage image = source->image();
        EXPECT_FALSE(image.isNull()) << image.failureReason().toStdString();
        EXPECT_EQ(image.width(), 30);
        EXPECT_FALSE(source->thumbnail(10).isNull());
        EXPECT_FALSE(source->check().isNull());
        EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
    }
}
