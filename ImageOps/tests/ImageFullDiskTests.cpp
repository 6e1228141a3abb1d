// Converting and optimizing into a folder whose disk is really full: each
// failure says that the disk is full, keeps the system's words as its
// details, and leaves nothing behind.
#include "ImageFixtures.h"
#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"
#include "testsupport/FullDisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// One operation to run on the full disk and the complete message its error must carry.
struct Case {
    const char* name;
    const char* input; // the picture's format
    std::function<void(const QString& input, const JobContext&)> run;
    const char* message;
};

} // namespace

TEST(ImagesOnAFullDisk, EveryWriteFailureSaysTheDiskIsFull)
{
    const auto convert = [](ImageConversion::Format format) {
        // The format is captured by value, because the inner lambda runs after `convert` has
        // returned.
        return [format](const QString& input, const JobContext& context) {
            ImageConversion(format, 0.8, false).run(input, context);
        };
    };
    const Case cases[] = {
        {"optimize PNG", "png", [](const QString& input, const JobContext& context) { ImageOptimization().run(input, context); },
            "Couldn't write the optimized image. The disk is full."},
        {"optimize JPEG", "jpeg",
            [](const QString& input, const JobContext& context) { ImageOptimization().run(input, context); },
            "Couldn't write the optimized image. The disk is full."},
        {"convert to PNG", "jpeg", convert(ImageConversion::Format::png), "Couldn't write the converted image. The disk is full."},
        {"convert to JPEG", "png", convert(ImageConversion::Format::jpeg), "Couldn't write the converted image. The disk is full."},
        {"convert to TIFF", "png", convert(ImageConversion::Format::tiff), "Couldn't write the converted image. The disk is full."},
        {"convert to WebP", "png", convert(ImageConversion::Format::webp), "Couldn't write the converted image. The disk is full."},
    };
    // Inputs live in an ordinary temporary folder, so only the output meets the full disk.
    QTemporaryDir in;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = in.filePath(QStringLiteral("picture.") + QString::fromLatin1(c.input));
        writeFile(input, makePicture(QString::fromLatin1(c.input), {.width = 300, .height = 200}));
        // Each case gets its own disk, so nothing one case leaves can affect the next.
        FullDisk disk(1 << 20);
        if (!disk.reportsNoSpace())
            GTEST_SKIP() << "no filesystem can be filled here (" << disk.kindName() << ")";
        disk.fill(0);
        try {
            c.run(input, contextFor(disk.path()));
            // This failure isn't fatal, so the disk is still released and checked for leftovers.
            ADD_FAILURE() << "the write succeeded on a full disk";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message));
            // The expected words are asked of the system at run time, since they differ between
            // platforms.
            EXPECT_TRUE(error.details().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.details().toStdString();
        }
        disk.release();
        // Hidden files are listed too, so an unfinished temporary file counts as left behind;
        // folders don't.
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "left behind";
    }
}
