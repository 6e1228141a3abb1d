// Files read by path are opened only when they are regular files: a FIFO, a
// device or a folder fails at once with a sentence that says so, and nothing
// ever waits on a FIFO.
#include "OrlentisCore/RegularFile.h"

#include "testsupport/FifoWatchdog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>

namespace orlentis {
namespace {

using testing::FifoWatchdog;

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(RegularFile, ReadsARegularFileWithBlockingReadsAndRefusesEverythingElseAtOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.txt");
    writeText(file, "some notes");
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_TRUE(testing::plantFifo(fifo));
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(file, link));
    const QString fifoLink = dir.filePath("pipe-link.png");
    ASSERT_TRUE(QFile::link(fifo, fifoLink));

    EXPECT_EQ(RegularFile::read(file), "some notes");
    EXPECT_EQ(RegularFile::read(link), "some notes");
    {
        const FileDescriptor opened = RegularFile::open(file);
        // What callers read from a regular file waits for the disk as usual.
        EXPECT_EQ(::fcntl(opened.get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(opened.get(), F_GETFD) & FD_CLOEXEC, 0);
    }

    struct Case {
        const char* what;
        QString path;
        RegularFile::Links links;
        int errorNumber;
        QString message;
        bool notRegular;
    };
    const Case cases[] = {
        {"a FIFO", fifo, RegularFile::Links::follow, EINVAL, "\u201Cpipe.png\u201D is not a regular file.", true},
        {"a link to a FIFO", fifoLink, RegularFile::Links::follow, EINVAL, "\u201Cpipe-link.png\u201D is not a regular file.", true},
        {"a device", "/dev/null", RegularFile::Links::follow, EINVAL, "\u201Cnull\u201D is not a regular file.", true},
        {"a folder", dir.path(), RegularFile::Links::follow, EISDIR,
            "\u201C" + QFileInfo(dir.path()).fileName() + "\u201D is a folder, not a file.", false},
        {"a missing file", dir.filePath("gone.txt"), RegularFile::Links::follow, ENOENT, "\u201Cgone.txt\u201D no longer exists.", false},
        {"a link where links are refused", link, RegularFile::Links::refuse, ELOOP, "Couldn\u2019t read \u201Clink.txt\u201D.", false},
    };
    FifoWatchdog watchdog({fifo});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::function<void()> attempts[] = {
            [&] { RegularFile::open(c.path, c.links); },
            [&] { RegularFile::read(c.path, c.links); },
            [&] { FileError::checkReadable(c.path); },
        };
        for (const auto& attempt : attempts) {
            if (&attempt == &attempts[2] && c.links == RegularFile::Links::refuse)
                continue; // the check follows links
            try {
                attempt();
                ADD_FAILURE() << "opened";
            } catch (const NotRegularFileError& error) {
                EXPECT_TRUE(c.notRegular);
                EXPECT_EQ(error.message(), c.message);
                EXPECT_EQ(error.errorNumber(), c.errorNumber);
                EXPECT_TRUE(error.details().contains(c.path)) << error.details().toStdString();
            } catch (const FileError& error) {
                EXPECT_FALSE(c.notRegular);
                EXPECT_EQ(error.message(), c.message);
                EXPECT_EQ(error.errorNumber(), c.errorNumber);
            }
        }
    }
    EXPECT_TRUE(QFileInfo(fifo).exists());
    EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
}

TEST(RegularFile, AFifoWithAWriterIsRefusedToo)
{
    // A writer that never writes would keep a blocking read waiting forever.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.mov");
    ASSERT_TRUE(testing::plantFifo(fifo));
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_THROW(RegularFile::read(fifo), NotRegularFileError);
    ::close(writer);
    ::close(reader);
}

// A reader's maximum is told by the opened file: a larger file is refused
// unread (a sparse one here), and one that says it is smaller than it is (a
// /proc file states 0 bytes) is read no further than one byte past it.
TEST(RegularFile, AFileOverTheReadersMaximumIsRefusedWithItsSize)
{
    QTemporaryDir dir;
    const QString exact = dir.filePath("exact.json");
    writeText(exact, "0123456789");
    EXPECT_EQ(RegularFile::read(exact, RegularFile::Links::follow, 10), "0123456789");

    const QString sparse = dir.filePath("sparse.json");
    writeText(sparse, "{");
    ASSERT_TRUE(QFile(sparse).resize(44000000));
    struct Case {
        QString path;
        qint64 maximum;
        qint64 size;
        QString message;
    };
    const Case cases[] = {
        {exact, 9, 10, "\u201Cexact.json\u201D is 10 bytes; files of up to 9 bytes are read."},
        {sparse, 16000000, 44000000, "\u201Csparse.json\u201D is 44 MB; files of up to 16 MB are read."},
        {"/proc/self/status", 16, 17, "\u201Cstatus\u201D is 17 bytes; files of up to 16 bytes are read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            RegularFile::read(c.path, RegularFile::Links::follow, c.maximum);
            ADD_FAILURE() << "read";
        } catch (const FileTooLargeError& error) {
            EXPECT_EQ(error.size(), c.size);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.errorNumber(), EFBIG);
        }
    }
}

} // namespace
} // namespace orlentis
