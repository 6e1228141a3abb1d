// Writing a bundle's documents: a full disk keeps the old content and says
// so, and a link or anything else planted at a document's name is refused
// rather than followed.
#include "RecordingBundle/BundleFile.h"

#include "BundleTestSupport.h"
#include "OrlentisCore/Error.h"
#include "testsupport/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orlentis;

namespace {

// An unreadable file gives a marker text, so it can't pass for an empty one.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything in the folder but the disk's own filler and lost+found.
QStringList entries(const QString& folder)
{
    // Hidden and System bring in dot files, FIFOs and dangling links, which a plain listing omits;
    // names come sorted, so tests can compare whole lists.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    names.removeAll(QStringLiteral("lost+found"));
    return names;
}

} // namespace

TEST(BundleFile, AFullDiskKeepsTheOldContentAndReportsTheFailure)
{
    orlentis::testing::FullDisk disk(1 << 20);
    if (!disk.isValid())
        GTEST_SKIP() << "no way to make a disk full here";
    const QString path = disk.path() + QStringLiteral("/edit.json");
    const QByteArray old = "{\"old\": true}\n";
    BundleFile::write(path, old);
    // A document of the usual size, well inside any write buffer.
    const QByteArray edit = "{\"background\": \"" + QByteArray(700, 'x') + "\"}\n";

    // The old document is 14 bytes, the new one 16 + 700 + 3 = 719, so the second write needs far
    // more room.
    disk.fill(old.size());
    try {
        // With so few bytes a buffered write can seem to succeed, the lack of room showing only at
        // the flush.
        BundleFile::write(path, edit);
        ADD_FAILURE() << "the write on a full disk (" << disk.kindName() << ") reported success";
    } catch (const FileError& error) {
        // The error depends on how the disk was made full: ENOSPC for no space, EFBIG for a file
        // size limit.
        EXPECT_EQ(error.errorNumber(), disk.reportsNoSpace() ? ENOSPC : EFBIG) << disk.kindName();
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Could not write ") + path)) << error.message().toStdString();
    }
    EXPECT_EQ(contentOf(path), old) << disk.kindName();
    EXPECT_EQ(entries(disk.path()), QStringList {QStringLiteral("edit.json")}) << "no temporary file is left";

    // With room again the same write must succeed, so the failed one left nothing in its way.
    disk.release();
    BundleFile::write(path, edit);
    EXPECT_EQ(contentOf(path), edit);
}

TEST(BundleFile, ReplacesARegularFileKeepingItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.json"));
    orlentis::testing::writeFile(path, "old");
    // 0600 is narrower than a new file usually gets, so a replacement with default permissions
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    BundleFile::write(path, "{}");
    EXPECT_EQ(contentOf(path), "{}");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type: a regular file's 0100600 becomes 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(dir.path()), QStringList {QStringLiteral("transcript.json")});
    // A missing document is created, even an empty one, but a missing folder is an error.
    BundleFile::write(dir.filePath(QStringLiteral("new.json")), "");
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("new.json"))).isFile());
    EXPECT_THROW(BundleFile::write(dir.filePath(QStringLiteral("missing/edit.json")), "{}"), FileError);
}

TEST(BundleFile, WhatIsInTheWayIsRefusedNotFollowed)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("R.orrec"));
    const QString outside = dir.filePath(QStringLiteral("notes.txt"));
    const QString missing = dir.filePath(QStringLiteral("created.txt"));
    const QString target = bundle + QStringLiteral("/edit.json");
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a link to a file outside", [&] { QFile::link(outside, target); }},
        {"a link to a missing file outside", [&] { QFile::link(missing, target); }},
        {"a link within the bundle", [&] { QFile::link(QStringLiteral("other.json"), target); }},
        {"a folder", [&] { QDir().mkpath(target); }},
        {"a FIFO", [&] { ::mkfifo(QFile::encodeName(target).constData(), 0644); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh bundle, as QFile::link and mkfifo fail where an entry
        // already exists.
        QDir(bundle).removeRecursively();
        QDir().mkpath(bundle);
        orlentis::testing::writeFile(outside, "precious");
        orlentis::testing::writeFile(bundle + QStringLiteral("/other.json"), "other");
        c.plant();
        struct stat before { };
        // lstat looks at the entry itself, where stat would follow a link and fail on the dangling
        // one; its success also proves the planting worked.
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &before), 0);

        // Simply opening the FIFO for writing would wait for a reader and hang the test.
        EXPECT_THROW(BundleFile::write(target, "{\"edit\": 1}"), FileError);
        struct stat after { };
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
        // The mode includes the entry's type, so a link turned into a file shows here; the inode
        // shows a replacement of the same type.
        EXPECT_EQ(after.st_mode, before.st_mode) << "the entry is left as it was";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(contentOf(outside), "precious");
        EXPECT_EQ(contentOf(bundle + QStringLiteral("/other.json")), "other");
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(QFileInfo::exists(missing));
        // The extra parentheses keep the macro from splitting the list at its comma.
        EXPECT_EQ(entries(bundle), (QStringList {QStringLiteral("edit.json"), QStringLiteral("other.json")}));
    }
}
