// Moving to the Trash, read back as a file manager reads the Trash: GLib's
// key-file reader for the record and its URI unescaping for the path.
#include "OrlentisCore/Trash.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/WritingMark.h"
#include "testsupport/BindMount.h"
#include "testsupport/Child.h"
#include "testsupport/FullDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <glib.h>
#include <cstring>
#include <optional>
#include <sys/resource.h>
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

// One disk reached through two mounts: ~/Videos a bind mount of a folder of
// the home disk. The device numbers agree, the system still refuses to
// rename across the mounts: the item is copied into the home Trash and then
// removed, and nothing is lost where the copy cannot be made.
TEST(Trash, AMoveAcrossABindMountOfTheSameDiskCopiesThenRemoves)
{
    QTemporaryDir home(QDir::homePath() + "/bound XXXXXX");
    const testing::BindMount mount(home.filePath("data/videos"), home.filePath("Videos"));
    if (!mount.refusal().isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << mount.refusal().toStdString();
    const QString source = mount.source();
    const QString bound = mount.target();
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
    const testing::BindMount mount(disk.path() + "/videos", disk.path() + "/Videos");
    if (!mount.refusal().isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << mount.refusal().toStdString();
    const QString bound = mount.target();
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

// Everything a Trash folder holds, hidden entries too, sorted.
QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// ~/Videos a bind mount of a folder of the home disk, as the moves below
// meet it: the rename into the home Trash is refused and the item is copied.
// Skipped where this cannot be set up here.
class TrashAcrossABindMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        mount = std::make_unique<testing::BindMount>(home.filePath("data/videos"), home.filePath("Videos"));
        if (!mount->refusal().isEmpty())
            GTEST_SKIP() << "a bind mount is refused here: " << mount->refusal().toStdString();
        QDir().mkpath(Trash::homeTrash());
        struct stat trashStat {
        }, boundStat {};
        if (::stat(QFile::encodeName(Trash::homeTrash()).constData(), &trashStat) != 0
            || ::stat(QFile::encodeName(mount->target()).constData(), &boundStat) != 0
            || trashStat.st_dev != boundStat.st_dev)
            GTEST_SKIP() << "the home Trash is on another disk than the test's home";
    }
    // The bound folder: ~/Videos.
    QString videos() const { return mount->target(); }

    QTemporaryDir home {QDir::homePath() + "/bound XXXXXX"};
    std::unique_ptr<testing::BindMount> mount;
};

// A folder nested 200 deep, once a crash of the copy's stack: it arrives
// whole, and the original goes (removed folder by folder, by descriptors),
// even where the process may open only a few files more than it has open
// (the walks hold one folder open at a time, not one per level).
TEST_F(TrashAcrossABindMount, AFolderNested200DeepMovesAcrossABindMountWhole)
{
    const QString top = videos() + "/Nested";
    QString inner;
    for (int depth = 0; depth < 200; ++depth) {
        inner += "/d";
        if (depth == 99) {
            ASSERT_TRUE(QDir().mkpath(top + inner));
            write(top + inner + "/middle.txt", "middle");
        }
    }
    ASSERT_TRUE(QDir().mkpath(top + inner));
    write(top + inner + "/bottom.txt", "bottom");
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    few.rlim_cur = rlim_t(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() + 24);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    QString trashed;
    try {
        trashed = Trash::moveToTrash(top);
    } catch (const FileError& error) {
        ADD_FAILURE() << error.what();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(QFileInfo::exists(top));
    EXPECT_FALSE(QFileInfo::exists(mount->source() + "/Nested"));
    EXPECT_EQ(contentOf(trashed + inner + "/bottom.txt"), "bottom");
    EXPECT_EQ(contentOf(trashed + inner.left(200) + "/middle.txt"), "middle");
    const std::optional<Record> record = readRecord(trashed);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, top);
    // Nothing of the move's own is left beside it.
    EXPECT_EQ(entriesOf(Trash::homeTrash() + "/files").filter(".orlentis-"), QStringList());
    EXPECT_EQ(entriesOf(Trash::homeTrash() + "/info").filter(".orlentis-"), QStringList());
}

// A move killed half way through its copy (a real SIGKILL of the process
// moving): no record names anything, the original is whole, and the next
// move to that Trash clears what the killed one left.
TEST_F(TrashAcrossABindMount, AMoveKilledHalfWayLeavesNoRecordAndTheOriginalWhole)
{
    const QString folder = videos() + "/Frames";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 400; ++i)
        write(folder + QString("/%1.png").arg(i, 3, 10, QLatin1Char('0')), QByteArray(4096, char('a' + i % 26)));
    const QString trash = Trash::homeTrash();
    const QStringList filesBefore = entriesOf(trash + "/files");
    const QStringList infoBefore = entriesOf(trash + "/info");

    QProcess mover;
    mover.start(QStringLiteral(ORLENTISCORE_TRASH_MOVER), {folder});
    ASSERT_TRUE(mover.waitForStarted(20000)) << mover.errorString().toStdString();
    while (!mover.canReadLine() && mover.state() == QProcess::Running)
        mover.waitForReadyRead(20000);
    ASSERT_EQ(mover.readLine().trimmed(), "half") << mover.readAllStandardError().toStdString();
    mover.kill();
    ASSERT_TRUE(mover.waitForFinished(20000));

    EXPECT_EQ(entriesOf(trash + "/info").filter(".trashinfo"), infoBefore.filter(".trashinfo"))
        << "a record was written for a copy that never finished";
    for (const QString& name : entriesOf(trash + "/files"))
        EXPECT_TRUE(filesBefore.contains(name) || name.startsWith('.')) << name.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 400);
    EXPECT_EQ(contentOf(folder + "/399.png"), QByteArray(4096, char('a' + 399 % 26)));

    // The next move (here the same folder, which the killed one never took)
    // leaves only its own item and record.
    const QString trashed = Trash::moveToTrash(folder);
    EXPECT_EQ(QDir(trashed).entryList(QDir::Files).size(), 400);
    QStringList filesAfter = filesBefore + QStringList {"Frames"};
    QStringList infoAfter = infoBefore + QStringList {"Frames.trashinfo"};
    filesAfter.sort();
    infoAfter.sort();
    EXPECT_EQ(entriesOf(trash + "/files"), filesAfter);
    EXPECT_EQ(entriesOf(trash + "/info"), infoAfter);
}

// The item changes while it is being copied: the copy is withdrawn, nothing
// is recorded, and the item stays where it was with every change; moved
// again once it is still, it arrives whole.
TEST_F(TrashAcrossABindMount, AnItemChangedDuringItsCopyStaysWholeWhereItWas)
{
    const QString trash = Trash::homeTrash();
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += QByteArray("{\"line\":") + QByteArray::number(i) + "}\n";
    // 19 lines written when the move starts, 300 by its end.
    const QByteArray first = lines.left(lines.indexOf("{\"line\":19}"));
    struct Case {
        const char* what;
        std::function<void(const QString& bundle)> change;
        QByteArray events; // what the events file holds afterwards
        QStringList entries; // what the bundle holds afterwards
    };
    const QList<Case> cases {
        {"a recording still writing its events",
            [&](const QString& bundle) {
                QFile events(bundle + "/events.jsonl");
                ASSERT_TRUE(events.open(QIODevice::Append));
                events.write(lines.mid(first.size()));
            },
            lines, {"a.mov", "events.jsonl"}},
        {"a file added", [](const QString& bundle) { write(bundle + "/mic.mov", "mic"); }, first,
            {"a.mov", "events.jsonl", "mic.mov"}},
        {"a file removed", [](const QString& bundle) { QFile::remove(bundle + "/a.mov"); }, first, {"events.jsonl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bundle = videos() + "/Talk.orrec";
        ASSERT_TRUE(QDir().mkpath(bundle));
        write(bundle + "/a.mov", QByteArray(4 << 20, 's'));
        write(bundle + "/events.jsonl", first);
        const QStringList filesBefore = entriesOf(trash + "/files");
        const QStringList infoBefore = entriesOf(trash + "/info");
        Trash::Progress progress;
        bool changed = false;
        progress.report = [&](double) {
            if (!std::exchange(changed, true))
                c.change(bundle);
        };
        try {
            Trash::moveToTrash(bundle, progress);
            ADD_FAILURE() << "moved although it changed during its copy";
        } catch (const Trash::ChangedError& error) {
            EXPECT_EQ(error.message(), "It changed while it was being copied to the Trash, so it was left where it was.");
        }
        EXPECT_TRUE(changed);
        EXPECT_EQ(entriesOf(trash + "/files"), filesBefore);
        EXPECT_EQ(entriesOf(trash + "/info"), infoBefore);
        EXPECT_EQ(entriesOf(bundle), c.entries);
        EXPECT_EQ(contentOf(bundle + "/events.jsonl"), c.events);

        const QString trashed = Trash::moveToTrash(bundle);
        EXPECT_FALSE(QFileInfo::exists(bundle));
        EXPECT_EQ(entriesOf(trashed), c.entries);
        EXPECT_EQ(contentOf(trashed + "/events.jsonl"), c.events);
        ASSERT_TRUE(QDir(trashed).removeRecursively());
        ASSERT_TRUE(QFile::remove(trash + "/info/" + QFileInfo(trashed).fileName() + ".trashinfo"));
    }
}

// Cancelled half way (the job list's Cancel): the copy is withdrawn and the
// item stays where it was.
TEST_F(TrashAcrossABindMount, ACancelledMoveLeavesTheItemWhereItWas)
{
    const QString talk = videos() + "/Talk.orrec";
    ASSERT_TRUE(QDir().mkpath(talk));
    write(talk + "/camera.mov", QByteArray(2 << 20, 'c'));
    write(talk + "/screen.mov", QByteArray(2 << 20, 's'));
    const QString trash = Trash::homeTrash();
    const QStringList filesBefore = entriesOf(trash + "/files");
    const QStringList infoBefore = entriesOf(trash + "/info");
    const CancellationToken cancel;
    Trash::Progress progress;
    progress.cancellation = cancel;
    progress.report = [&](double) { cancel.cancel(); };
    EXPECT_THROW(Trash::moveToTrash(talk, progress), CancellationError);
    EXPECT_EQ(entriesOf(trash + "/files"), filesBefore);
    EXPECT_EQ(entriesOf(trash + "/info"), infoBefore);
    EXPECT_EQ(contentOf(talk + "/camera.mov"), QByteArray(2 << 20, 'c'));
    EXPECT_EQ(contentOf(talk + "/screen.mov"), QByteArray(2 << 20, 's'));
}

// A sparse file (a 1-GiB recording reserve holding 1 MiB of data) takes no
// more room in the Trash than where it was.
TEST_F(TrashAcrossABindMount, ASparseFileStaysSparse)
{
    const QString original = videos() + "/reserve.mov";
    const qint64 size = qint64(1) << 30;
    const qint64 offset = qint64(512) << 20;
    const QByteArray data(1 << 20, 'r');
    {
        const int fd = ::open(QFile::encodeName(original).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        const auto closing = qScopeGuard([fd] { ::close(fd); });
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, data.constData(), size_t(data.size()), offset), data.size());
    }
    const auto allocated = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : qint64(-1);
    };
    if (allocated(original) > 8 * data.size())
        GTEST_SKIP() << "this file system keeps no holes";
    const QString trashed = Trash::moveToTrash(original);
    EXPECT_EQ(QFileInfo(trashed).size(), size);
    EXPECT_LE(allocated(trashed), 8 * data.size());
    QFile file(trashed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4096), QByteArray(4096, '\0'));
    ASSERT_TRUE(file.seek(offset));
    EXPECT_EQ(file.read(data.size()), data);
    ASSERT_TRUE(file.seek(size - 4096));
    EXPECT_EQ(file.read(8192), QByteArray(4096, '\0'));
}

// A home Trash linked to a folder others may write to (or someone else's)
// is not used: nothing moves, and nothing lands there.
TEST(Trash, AHomeTrashLinkedToAFolderNotTheUsersAloneIsRefused)
{
    QTemporaryDir home(QDir::homePath() + "/shared XXXXXX");
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous); });
    struct Case {
        const char* what;
        std::function<void(const QString& target)> prepare;
        const char* change; // what the refusal says to change in the Trash %1
    };
    const QList<Case> cases {
        {"writable by everyone", [](const QString& target) { ::chmod(QFile::encodeName(target).constData(), 01777); },
            "Other users can change \u201C%1\u201D: make it writable by you alone (chmod go-w)."},
        {"another user's",
            [](const QString& target) {
                ::chown(QFile::encodeName(target).constData(), ::getuid() + 4242, ::getgid() + 4242);
            },
            "\u201C%1\u201D belongs to another user: make it yours (chown)."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && ::getuid() != 0)
            GTEST_SKIP() << "only the superuser can give a folder to another user";
        const QString data = home.filePath(QString("data%1").arg(n));
        const QString target = home.filePath(QString("tmp%1/Trash").arg(n++));
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(target + "/files"));
        ASSERT_TRUE(QDir().mkpath(target + "/info"));
        c.prepare(target);
        ASSERT_TRUE(QFile::link(target, data + "/Trash"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString original = home.filePath("notes.txt");
        write(original, "notes");
        try {
            Trash::moveToTrash(original);
            ADD_FAILURE() << "moved to a Trash that is not the user's alone";
        } catch (const FileError& error) {
            EXPECT_EQ(error.message(), "The Trash folder is not yours alone, so nothing was moved there. " + QString::fromUtf8(c.change).arg(data + "/Trash"));
        }
        EXPECT_EQ(contentOf(original), "notes");
        EXPECT_EQ(entriesOf(target + "/files"), QStringList());
        EXPECT_EQ(entriesOf(target + "/info"), QStringList());
    }
}

// A recording being made: its tracks, its folders, the folder holding it,
// and a track another program moved out of it while it is written, all stay
// where they are while the recorder lives, also once every hidden file is
// gone from the bundle; once it has ended, they go like any other file.
TEST(Trash, NothingOfARecordingBeingMadeGoes)
{
    QTemporaryDir videos(QDir::homePath() + "/Videos XXXXXX");
    const QString bundle = videos.filePath("Recording.orrec");
    ASSERT_TRUE(QDir().mkpath(bundle + "/audio"));
    write(bundle + "/screen.mov", "frames");
    write(bundle + "/audio/Tone.m4a", "tone");
    const QString moved = videos.filePath("camera.mov");
    write(moved, "camera");
    orlentis::testing::Child recorder(
        [&] {
            static std::unique_ptr<WritingMark> folder;
            static std::unique_ptr<WritingMark> track;
            folder = std::make_unique<WritingMark>(bundle);
            track = std::make_unique<WritingMark>(moved);
            return QByteArray("recording");
        },
        true);
    ASSERT_EQ(recorder.answer(), "recording");
    // What a cleaner of hidden files would leave.
    for (const QString& name : QDir(bundle).entryList(QDir::Hidden | QDir::Files)) {
        if (name.startsWith('.'))
            QFile::remove(bundle + '/' + name);
    }

    for (const QString& item : {bundle + "/screen.mov", bundle + "/audio/Tone.m4a", bundle + "/audio", bundle,
             moved, videos.path()}) {
        SCOPED_TRACE(item.toStdString());
        try {
            Trash::moveToTrash(item);
            ADD_FAILURE() << "went to the Trash";
        } catch (const Trash::RefusedError& error) {
            EXPECT_EQ(error.kind(), RemovalCheck::Refusal::Kind::writing);
        }
        EXPECT_TRUE(QFileInfo::exists(item));
    }
    EXPECT_EQ(contentOf(bundle + "/screen.mov"), "frames");

    recorder.kill();
    EXPECT_EQ(contentOf(Trash::moveToTrash(bundle + "/screen.mov")), "frames");
    EXPECT_EQ(contentOf(Trash::moveToTrash(moved)), "camera");
}

} // namespace
} // namespace orlentis
