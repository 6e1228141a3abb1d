// What a failure to read a file tells the user, and the library's reason
// carried beside our message.
#include "OrlentisCore/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orlentis {
namespace {

TEST(Error, ReadingFailuresSayWhyInTheUsersTermsWithTheSystemsTextAsDetails)
{
    struct Case {
        int errorNumber;
        QString message;
    };
    const QList<Case> cases = {
        {EACCES, "You don\u2019t have permission to read \u201Cphoto.png\u201D."},
        {EPERM, "You don\u2019t have permission to read \u201Cphoto.png\u201D."},
        {ENOENT, "\u201Cphoto.png\u201D no longer exists."},
        {EISDIR, "\u201Cphoto.png\u201D is a folder, not a file."},
        {EIO, "Couldn\u2019t read \u201Cphoto.png\u201D."},
    };
    for (const Case& c : cases) {
        const FileError error = FileError::reading("/somewhere/photo.png", c.errorNumber);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.errorNumber(), c.errorNumber);
        EXPECT_EQ(error.details(), QString::fromLocal8Bit(std::strerror(c.errorNumber)));
        EXPECT_EQ(QString::fromStdString(error.what()), c.message + "\n" + error.details());
    }
}

// Every tool words a refused write alike: its own sentence, then one
// sentence for the kind of cause, with what failed underneath as details.
TEST(Error, WriteFailuresSayWhyInOneSentencePerKindOfCause)
{
    struct Case {
        int errorNumber;
        QString reason;
    };
    const QList<Case> cases = {
        {ENOSPC, " The disk is full."},
        {EDQUOT, " The disk is full."},
        {EACCES, " You don\u2019t have permission to write there."},
        {EPERM, " You don\u2019t have permission to write there."},
        {EROFS, " The disk is read-only."},
        {ENOENT, " The folder no longer exists."},
        {EFBIG, " The file is too large for this disk."},
        {EIO, ""}, // no kind of its own: the details say it
    };
    for (const Case& c : cases) {
        const FileError cause = FileError::fromErrno("Could not write /x/edit.json", c.errorNumber);
        const FileError error = writeFailure("Couldn't save the edit.", cause);
        EXPECT_EQ(error.message(), "Couldn't save the edit." + c.reason);
        EXPECT_EQ(error.errorNumber(), c.errorNumber) << "kept for the callers further up";
        EXPECT_EQ(error.details(), cause.message());
        // Where the system's number is all there is, its text is the details.
        const FileError refused = FileError::writing("Couldn't save the edit.", c.errorNumber);
        EXPECT_EQ(refused.message(), error.message());
        EXPECT_EQ(refused.details(), QString::fromLocal8Bit(std::strerror(c.errorNumber)));
    }
    // A cause that is no system error: the sentence alone, the cause's
    // message and its own details below it.
    const FileError error = writeFailure("The file couldn\u2019t be saved.", Error("Invalid argument", "in the encoder"));
    EXPECT_EQ(error.message(), "The file couldn\u2019t be saved.");
    EXPECT_EQ(error.errorNumber(), 0);
    EXPECT_EQ(error.details(), "Invalid argument\nin the encoder");
}

TEST(Error, CheckReadableRefusesMissingFilesAndFoldersAndPassesReadableFiles)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("notes.txt");
    QFile writer(file);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.close();

    EXPECT_NO_THROW(FileError::checkReadable(file));
    try {
        FileError::checkReadable(folder.filePath("gone.txt"));
        ADD_FAILURE() << "a missing file passed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    try {
        FileError::checkReadable(folder.path());
        ADD_FAILURE() << "a folder passed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
    }
    // Permissions do not hold back the superuser, who runs these tests in CI.
    if (::geteuid() != 0) {
        QFile::setPermissions(file, QFileDevice::WriteOwner);
        try {
            FileError::checkReadable(file);
            ADD_FAILURE() << "an unreadable file passed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), EACCES);
        }
    }
}

} // namespace
} // namespace orlentis
