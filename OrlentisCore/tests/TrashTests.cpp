// Moving to the Trash, read back as a file manager reads the Trash: GLib's
// key-file reader for the record and its URI unescaping for the path.
#include "OrlentisCore/Trash.h"

#include "OrlentisCore/Error.h"
#include "testsupport/FullDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <glib.h>
#include <optional>

namespace orlentis {
namespace {

struct Record {
    QString path;
    QDateTime deleted;
};

// What a file manager finds in the record of a trashed item, or nothing
// where it would pass the record over.
std::optional<Record> readRecord(const QString& trashedPath)
{
    const QString files = QFileInfo(trashedPath).absolutePath();
    const QString info = QFileInfo(files).absolutePath() + "/info/" + QFileInfo(trashedPath).fileName() + ".trashinfo";
    GKeyFile* file = g_key_file_new();
    std::optional<Record> record;
    if (g_key_file_load_from_file(file, QFile::encodeName(info).constData(), G_KEY_FILE_NONE, nullptr)) {
        gchar* path = g_key_file_get_string(file, "Trash Info", "Path", nullptr);
        gchar* date = g_key_file_get_string(file, "Trash Info", "DeletionDate", nullptr);
        gchar* unescaped = path ? g_uri_unescape_string(path, nullptr) : nullptr;
        if (unescaped && date) {
            record = Record {QFile::decodeName(unescaped),
                QDateTime::fromString(QString::fromUtf8(date), QStringLiteral("yyyy-MM-ddTHH:mm:ss"))};
        }
        g_free(unescaped);
        g_free(date);
        g_free(path);
    }
    g_key_file_free(file);
    return record;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

TEST(Trash, RecordsRestoreToTheSameNameWhateverItHolds)
{
    QTemporaryDir home(QDir::homePath() + "/Downloads XXXXXX");
    const QString longName = QString(240, QLatin1Char('l')) + QString::fromUtf8(" \xc3\xbc%.deb"); // 251 bytes
    const QStringList names {
        QString::fromUtf8("a b%41\xc3\xbc.deb"),
        "line\nbreak.txt",
        "Path=trick.txt",
        longName,
        "100%",
        ".hidden",
    };
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (const QString& name : names) {
        const QString original = home.filePath(name);
        write(original, name.toUtf8());
        const QString trashed = Trash::moveToTrash(original);
        EXPECT_FALSE(QFileInfo::exists(original)) << name.toStdString();
        EXPECT_TRUE(trashed.startsWith(Trash::homeTrash() + "/files/")) << trashed.toStdString();
        EXPECT_EQ(contentOf(trashed), name.toUtf8());
        EXPECT_LE(QFile::encodeName(QFileInfo(trashed).fileName() + ".trashinfo").size(), 255);
        const std::optional<Record> record = readRecord(trashed);
        ASSERT_TRUE(record) << name.toStdString();
        EXPECT_EQ(record->path, original);
        // Local time, as the rules want it, and now.
        EXPECT_GE(record->deleted, before.addSecs(-1));
        EXPECT_LE(record->deleted, QDateTime::currentDateTime().addSecs(1));
    }
}

TEST(Trash, ItemsOfOneNameKeepTheirOwnRecords)
{
    QTemporaryDir first(QDir::homePath() + "/one XXXXXX");
    QTemporaryDir second(QDir::homePath() + "/two XXXXXX");
    write(first.filePath("report.pdf"), "first");
    QDir(second.path()).mkpath("report.pdf/inside");
    write(second.filePath("report.pdf/inside/page"), "second");
    const QString a = Trash::moveToTrash(first.filePath("report.pdf"));
    const QString b = Trash::moveToTrash(second.filePath("report.pdf"));
    EXPECT_NE(a, b);
    EXPECT_EQ(contentOf(a), "first");
    EXPECT_EQ(contentOf(b + "/inside/page"), "second");
    EXPECT_EQ(readRecord(a)->path, first.filePath("report.pdf"));
    EXPECT_EQ(readRecord(b)->path, second.filePath("report.pdf"));
}

TEST(Trash, AnItemOnAnotherDiskGoesToThatDisksTrash)
{
    testing::FullDisk disk(4 << 20);
    if (disk.kind() != testing::FullDisk::Kind::tmpfs && disk.kind() != testing::FullDisk::Kind::loopImage)
        GTEST_SKIP() << "no file system can be mounted here";
    const QString original = disk.path() + QString::fromUtf8("/caf\xc3\xa9 %20.iso");
    write(original, "image");
    const QString trashed = Trash::moveToTrash(original);
    EXPECT_FALSE(QFileInfo::exists(original));
    EXPECT_FALSE(trashed.startsWith(Trash::homeTrash())) << trashed.toStdString();
    EXPECT_TRUE(QFileInfo(trashed).absolutePath().endsWith(QString("/.Trash-%1/files").arg(::getuid())))
        << trashed.toStdString();
    EXPECT_EQ(contentOf(trashed), "image");
    // A disk's own Trash names the item from the disk's top folder.
    const std::optional<Record> record = readRecord(trashed);
    ASSERT_TRUE(record);
    const QString top = QFileInfo(QFileInfo(QFileInfo(trashed).absolutePath()).absolutePath()).absolutePath();
    EXPECT_FALSE(record->path.startsWith('/')) << record->path.toStdString();
    EXPECT_EQ(top + "/" + record->path, original);
}

TEST(Trash, AFailedMoveLeavesTheItemAndNoRecord)
{
    testing::FullDisk disk(4 << 20);
    if (!disk.reportsNoSpace())
        GTEST_SKIP() << "no file system can be filled here";
    const QString original = disk.path() + "/kept.txt";
    write(original, "kept");
    // The disk's Trash is made while there is room; its record has none.
    const QString first = Trash::moveToTrash(disk.path() + "/../" + QFileInfo(disk.path()).fileName() + "/kept.txt");
    write(original, "kept");
    disk.fill(0);
    const QString trashFolder = QFileInfo(QFileInfo(first).absolutePath()).absolutePath();
    const QStringList recordsBefore = QDir(trashFolder + "/info").entryList(QDir::Files | QDir::Hidden);
    try {
        Trash::moveToTrash(original);
        ADD_FAILURE() << "moved to the Trash on a full disk";
    } catch (const FileError& error) {
        EXPECT_TRUE(isDiskFull(error.errorNumber())) << error.what();
        EXPECT_EQ(error.message(), "The disk is full.");
    }
    EXPECT_EQ(contentOf(original), "kept");
    EXPECT_EQ(QDir(trashFolder + "/info").entryList(QDir::Files | QDir::Hidden), recordsBefore);

    try {
        Trash::moveToTrash(disk.path() + "/gone.txt");
        ADD_FAILURE() << "moved a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

} // namespace
} // namespace orlentis
