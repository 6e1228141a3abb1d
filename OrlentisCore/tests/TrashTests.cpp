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

#include <functional>
#include <glib.h>
#include <cstring>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The Trash folder holding a trashed item (the parent of its "files").
QString trashOf(const QString& trashed)
{
    return QFileInfo(QFileInfo(trashed).absolutePath()).absolutePath();
}

// Where a file manager puts a trashed item back: the record's path, taken
// from the top folder of the disk for a disk's own Trash.
QString restoredPlace(const QString& recorded, const QString& top)
{
    return recorded.startsWith('/') ? recorded : top + "/" + recorded;
}

// Puts the item back as a file manager does: the item to its recorded
// place, and its record gone.
bool putBack(const QString& trashed, const QString& place)
{
    const QString info = trashOf(trashed) + "/info/" + QFileInfo(trashed).fileName() + ".trashinfo";
    return ::rename(QFile::encodeName(trashed).constData(), QFile::encodeName(place).constData()) == 0
        && QFile::remove(info);
}

bool mounted(const testing::FullDisk& disk)
{
    return disk.kind() == testing::FullDisk::Kind::tmpfs || disk.kind() == testing::FullDisk::Kind::loopImage;
}

// ~/Downloads and ~/Videos links to folders on another disk (and ~/Media a
// link to the first link), as users put large folders on a larger disk; and
// a link on that disk back to a folder of the home disk.
TEST(Trash, ItemsReachedThroughLinksGoToTheTrashOfTheDiskTheyAreOn)
{
    testing::FullDisk disk(4 << 20);
    if (!mounted(disk))
        GTEST_SKIP() << "no second file system can be mounted here (neither a tmpfs nor a loop image)";
    const QString top = disk.path();
    QTemporaryDir home(QDir::homePath() + "/linked XXXXXX");
    ASSERT_TRUE(QDir().mkpath(top + "/Downloads/sub"));
    ASSERT_TRUE(QDir().mkpath(top + "/Videos"));
    ASSERT_TRUE(QDir().mkpath(home.filePath("Kept")));
    ASSERT_TRUE(QFile::link(top + "/Downloads", home.filePath("Downloads")));
    ASSERT_TRUE(QFile::link(top + "/Videos", home.filePath("Videos")));
    ASSERT_TRUE(QFile::link(home.filePath("Downloads"), home.filePath("Media")));
    ASSERT_TRUE(QFile::link(home.filePath("Kept"), top + "/back"));
    const QString diskTrash = top + QString("/.Trash-%1").arg(::getuid());

    struct Case {
        QString named; // the path the item is moved by
        QString real; // where it really is
        QString trash; // the Trash it must go to
        QString recorded; // the path its record must give
        QString inside = {}; // for a folder: the file it holds
    };
    const QList<Case> cases {
        {home.filePath("Downloads/setup.deb"), top + "/Downloads/setup.deb", diskTrash, "Downloads/setup.deb"},
        {home.filePath("Downloads/sub/inner.deb"), top + "/Downloads/sub/inner.deb", diskTrash,
            "Downloads/sub/inner.deb"},
        {home.filePath("Media/sub/clip.mov"), top + "/Downloads/sub/clip.mov", diskTrash, "Downloads/sub/clip.mov"},
        {top + "/back/notes.txt", home.filePath("Kept/notes.txt"), Trash::homeTrash(), top + "/back/notes.txt"},
        // A recording's folder in a linked ~/Videos.
        {home.filePath("Videos/Talk.orlentis"), top + "/Videos/Talk.orlentis", diskTrash, "Videos/Talk.orlentis",
            "project.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.toStdString());
        const QString inside = c.inside.isEmpty() ? QString() : "/" + c.inside;
        if (!inside.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(c.named));
        }
        write(c.named + inside, c.named.toUtf8());
        const QString trashed = Trash::moveToTrash(c.named);
        EXPECT_FALSE(QFileInfo::exists(c.real));
        EXPECT_EQ(trashOf(trashed), c.trash);
        EXPECT_EQ(contentOf(trashed + inside), c.named.toUtf8());
        const std::optional<Record> record = readRecord(trashed);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->path, c.recorded);
        ASSERT_TRUE(putBack(trashed, restoredPlace(record->path, top)));
        EXPECT_EQ(contentOf(c.named + inside), c.named.toUtf8());
    }
    // No Trash of its own was made in a linked folder, where no file manager looks.
    for (const QString& folder : {top + "/Downloads", top + "/Downloads/sub", home.path()}) {
        EXPECT_EQ(QDir(folder).entryList({".Trash*"}, QDir::AllEntries | QDir::Hidden), QStringList())
            << folder.toStdString();
    }
}

// The shared $top/.Trash/$uid is used only as the user's own real folder;
// otherwise the user's $top/.Trash-$uid, and no Trash at all when that too
// is someone else's.
TEST(Trash, ADisksSharedTrashIsUsedOnlyWhenItIsTheUsersOwnFolder)
{
    // A folder made for another user.
    const auto othersFolder = [](const QString& folder) {
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), ::getuid() + 4242, ::getgid() + 4242), 0);
    };
    struct Case {
        const char* name;
        std::function<void(const QString& shared, const QString& own)> prepare;
        QString trash; // relative to the disk's top; empty: refused
    };
    const QList<Case> cases {
        {"the user's own folder", [](const QString& shared, const QString&) { QDir().mkpath(shared); }, ".Trash/%1"},
        {"someone else's folder", [&](const QString& shared, const QString&) { othersFolder(shared); }, ".Trash-%1"},
        {"a link to a folder of the user's",
            [](const QString& shared, const QString&) {
                QDir().mkpath(shared + "-elsewhere");
                QFile::link(shared + "-elsewhere", shared);
            },
            ".Trash-%1"},
        {"someone else's .Trash-uid too",
            [&](const QString& shared, const QString& own) {
                othersFolder(shared);
                othersFolder(own);
            },
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FullDisk disk(4 << 20);
        if (!mounted(disk))
            GTEST_SKIP() << "no second file system can be mounted here (neither a tmpfs nor a loop image)";
        if (::getuid() != 0)
            GTEST_SKIP() << "only the superuser can give a folder to another user";
        const QString top = disk.path();
        const QString uid = QString::number(::getuid());
        ASSERT_TRUE(QDir().mkpath(top + "/.Trash"));
        ASSERT_EQ(::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777), 0);
        c.prepare(top + "/.Trash/" + uid, top + "/.Trash-" + uid);
        const QString original = top + "/old.iso";
        write(original, "image");
        if (c.trash.isEmpty()) {
            EXPECT_THROW(Trash::moveToTrash(original), FileError);
            EXPECT_EQ(contentOf(original), "image");
            continue;
        }
        const QString trashed = Trash::moveToTrash(original);
        EXPECT_EQ(trashOf(trashed), top + "/" + c.trash.arg(uid));
        EXPECT_EQ(contentOf(trashed), "image");
        const std::optional<Record> record = readRecord(trashed);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->path, "old.iso");
    }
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

// The Trash rules forbid a link only for a disk's shared Trash: a home
// Trash linked elsewhere on the same disk (dotfiles kept in a repository)
// is followed, and made where it leads when it is missing there.
TEST(Trash, AHomeTrashThatIsALinkIsFollowed)
{
    QTemporaryDir home(QDir::homePath() + "/dotfiles XXXXXX");
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_DATA_HOME", value); }
    } restore {previous};
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "a Trash there" : "an empty folder there");
        const QString data = home.filePath(made ? "data" : "data2");
        const QString kept = home.filePath(made ? "kept/Trash" : "kept2/Trash");
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(made ? kept + "/files" : kept));
        ASSERT_TRUE(QFile::link(kept, data + "/Trash"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString original = home.filePath("Downloads/setup.deb");
        ASSERT_TRUE(QDir().mkpath(home.filePath("Downloads")));
        write(original, "setup");
        const QString trashed = Trash::moveToTrash(original);
        EXPECT_EQ(trashed.toStdString(), (data + "/Trash/files/setup.deb").toStdString());
        EXPECT_FALSE(QFileInfo::exists(original));
        EXPECT_EQ(contentOf(kept + "/files/setup.deb"), "setup");
        const std::optional<Record> record = readRecord(kept + "/files/setup.deb");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->path, original);
        EXPECT_TRUE(QFileInfo(data + "/Trash").isSymLink());
    }
}

// The folder `source` also seen at `target` (both made), for the life of
// the object; `refusal` says why not where the system refuses.
struct BindMount {
    BindMount(QString from, QString to)
        : source(std::move(from))
        , target(std::move(to))
    {
        QDir().mkpath(source);
        QDir().mkpath(target);
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr, MS_BIND,
                nullptr)
            != 0)
            refusal = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~BindMount()
    {
        if (refusal.isEmpty())
            ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
    }
    const QString source;
    const QString target;
    QString refusal;
};

// One disk reached through two mounts: ~/Videos a bind mount of a folder of
// the home disk. The device numbers agree, the system still refuses to
// rename across the mounts: the item is copied into the home Trash and then
// removed, and nothing is lost where the copy cannot be made.
TEST(Trash, AMoveAcrossABindMountOfTheSameDiskCopiesThenRemoves)
{
    QTemporaryDir home(QDir::homePath() + "/bound XXXXXX");
    const BindMount mount(home.filePath("data/videos"), home.filePath("Videos"));
    if (!mount.refusal.isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << mount.refusal.toStdString();
    const QString source = mount.source;
    const QString bound = mount.target;
    ASSERT_TRUE(QDir().mkpath(Trash::homeTrash()));
    struct stat trashStat {
    }, boundStat {};
    ASSERT_EQ(::stat(QFile::encodeName(Trash::homeTrash()).constData(), &trashStat), 0);
    ASSERT_EQ(::stat(QFile::encodeName(bound).constData(), &boundStat), 0);
    if (trashStat.st_dev != boundStat.st_dev)
        GTEST_SKIP() << "the home Trash is on another disk than the test's home";

    // A recording's folder: files, a folder, a link and a mode of its own.
    const QString talk = bound + "/Talk.orrec";
    ASSERT_TRUE(QDir().mkpath(talk + "/backgrounds"));
    write(talk + "/screen.mov", QByteArray(200000, 's'));
    write(talk + "/backgrounds/Sky.png", "sky");
    ASSERT_TRUE(QFile::link("backgrounds/Sky.png", talk + "/cover.png"));
    ASSERT_EQ(::chmod(QFile::encodeName(talk + "/screen.mov").constData(), 0640), 0);
    const QString trashed = Trash::moveToTrash(talk);
    EXPECT_EQ(trashOf(trashed).toStdString(), Trash::homeTrash().toStdString());
    EXPECT_FALSE(QFileInfo::exists(talk));
    EXPECT_FALSE(QFileInfo::exists(source + "/Talk.orrec"));
    EXPECT_EQ(contentOf(trashed + "/screen.mov"), QByteArray(200000, 's'));
    EXPECT_EQ(contentOf(trashed + "/backgrounds/Sky.png"), "sky");
    EXPECT_EQ(QFileInfo(trashed + "/cover.png").symLinkTarget(), trashed + "/backgrounds/Sky.png");
    struct stat mode { };
    ASSERT_EQ(::stat(QFile::encodeName(trashed + "/screen.mov").constData(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 07777, 0640u);
    const std::optional<Record> record = readRecord(trashed);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, talk);

    // A pipe inside cannot be copied: the folder stays whole, with no copy
    // and no record left in the Trash.
    const QString odd = bound + "/Odd";
    ASSERT_TRUE(QDir().mkpath(odd));
    write(odd + "/a.txt", "a");
    ASSERT_EQ(::mkfifo(QFile::encodeName(odd + "/pipe").constData(), 0600), 0);
    const QStringList before = QDir(Trash::homeTrash() + "/info").entryList(QDir::Files | QDir::Hidden);
    EXPECT_THROW(Trash::moveToTrash(odd), FileError);
    EXPECT_EQ(contentOf(odd + "/a.txt"), "a");
    EXPECT_TRUE(QFileInfo::exists(odd + "/pipe"));
    EXPECT_EQ(QDir(Trash::homeTrash() + "/info").entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_FALSE(QFileInfo::exists(Trash::homeTrash() + "/files/Odd"));
}

// The copy across two mounts of a disk runs out of room half way: the item
// stays whole where it was, and neither half a copy nor a record is left.
TEST(Trash, ACopyAcrossMountsThatRunsOutOfRoomLeavesTheItemWhole)
{
    testing::FullDisk disk(8 << 20);
    if (!disk.reportsNoSpace())
        GTEST_SKIP() << "no file system can be filled here";
    const BindMount mount(disk.path() + "/videos", disk.path() + "/Videos");
    if (!mount.refusal.isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << mount.refusal.toStdString();
    const QString bound = mount.target;
    const QByteArray large(5 << 20, 'v');
    write(bound + "/Talk.mov", large);
    const QString trash = disk.path() + QString("/.Trash-%1").arg(::getuid());
    try {
        Trash::moveToTrash(bound + "/Talk.mov");
        ADD_FAILURE() << "moved to the Trash without room for its copy";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), "The disk is full.");
    }
    EXPECT_EQ(contentOf(bound + "/Talk.mov"), large);
    EXPECT_EQ(QDir(trash + "/files").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(trash + "/info").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

} // namespace
} // namespace orlentis
