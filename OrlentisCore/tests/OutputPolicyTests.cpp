// Free names, folder choice and writing through a hidden temporary file.
#include "OrlentisCore/OutputPolicy.h"

#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/ScratchFolder.h"
#include "PartialLedger.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orlentis {
namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

QStringList hiddenPartials(const QString& folder)
{
    return QDir(folder).entryList({".*.partial.*"}, QDir::Files | QDir::Hidden);
}

// Starts a second process that is in the middle of writing `target` (or,
// with "--scratch", the file of that name in a scratch folder of its own)
// and stays there; returns the partial file it writes (empty if it never
// said).
QString startPartialWriter(QProcess& writer, const QString& target, bool inScratchFolder = false)
{
    writer.start(QStringLiteral(ORLENTISCORE_PARTIAL_WRITER),
        inScratchFolder ? QStringList {QStringLiteral("--scratch"), target} : QStringList {target});
    if (!writer.waitForStarted(20000)) {
        ADD_FAILURE() << "the partial writer did not start: " << writer.errorString().toStdString();
        return {};
    }
    while (!writer.canReadLine() && writer.state() == QProcess::Running)
        writer.waitForReadyRead(20000);
    return QString::fromLocal8Bit(writer.readLine().trimmed());
}

class OutputPolicyTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    OutputPolicy nextToInput() const
    {
        return OutputPolicy(OutputPolicy::Destination::nextToInput(), root() + "/fallback");
    }
};

TEST_F(OutputPolicyTest, FreeNamesCountFromOne)
{
    const OutputPolicy policy = nextToInput();
    const QString input = root() + "/cat.png";
    touch(input);
    struct Case {
        QStringList existing;
        std::optional<QString> input;
        std::optional<QString> baseName;
        QString suffix;
        QString extension;
        QString expected; // relative to root
    };
    const std::vector<Case> cases {
        {{}, input, {}, " (optimized)", "png", "cat (optimized).png"},
        {{"cat (optimized).png"}, input, {}, " (optimized)", "png", "cat (optimized) (1).png"},
        {{"cat (optimized).png", "cat (optimized) (1).png"}, input, {}, " (optimized)", "png", "cat (optimized) (2).png"},
        // only the last extension goes
        {{}, root() + "/clip.final.mov", {}, " (converted)", "mp4", "clip.final (converted).mp4"},
        // an explicit base name replaces the input's; the suffix still follows
        {{}, input, QString("poster"), " (converted)", "jpg", "poster (converted).jpg"},
        // empty extension: no trailing point, counter still added
        {{}, input, QString("notes"), "", "", "notes"},
        {{"notes"}, input, QString("notes"), "", "", "notes (1)"},
        // a name ending in a counter gets a second one
        {{"cat (1).png"}, input, QString("cat (1)"), "", "png", "cat (1) (1).png"},
        // no input, no base: Untitled in the fallback folder
        {{}, std::nullopt, std::nullopt, "", "txt", "fallback/Untitled.txt"},
        {{"fallback/Untitled.txt"}, std::nullopt, std::nullopt, "", "txt", "fallback/Untitled (1).txt"},
    };
    for (const Case& c : cases) {
        QDir(root()).mkpath("fallback");
        for (const QString& name : c.existing)
            touch(root() + "/" + name);
        const QString chosen = policy.availablePath(c.input, c.baseName, c.suffix, c.extension);
        EXPECT_EQ(chosen, root() + "/" + c.expected) << c.expected.toStdString();
        OutputPolicy::releaseClaim(chosen);
        for (const QString& name : c.existing)
            QFile::remove(root() + "/" + name);
    }
}

TEST_F(OutputPolicyTest, FolderOfTheSameNameTakesTheName)
{
    QDir(root()).mkpath("report.pdf");
    EXPECT_EQ(OutputPolicy::uniquePath(root(), "report", "pdf"), root() + "/report (1).pdf");
}

TEST_F(OutputPolicyTest, FolderDestinationIsUsedUnchecked)
{
    const OutputPolicy policy(OutputPolicy::Destination::inFolder("/nonexistent/out"), root());
    EXPECT_EQ(policy.folder(root() + "/cat.png"), "/nonexistent/out");
    EXPECT_EQ(policy.availablePath(root() + "/cat.png", {}, "", "png"), "/nonexistent/out/cat.png");
}

TEST_F(OutputPolicyTest, MissingInputFolderFallsBack)
{
    EXPECT_EQ(nextToInput().folder(root() + "/missing/cat.png"), root() + "/fallback");
    EXPECT_EQ(nextToInput().folder(std::nullopt), root() + "/fallback");
    EXPECT_EQ(nextToInput().folder(root() + "/cat.png"), root());
}

// An input folder the user cannot write sends outputs to the fallback folder.
// Root may write anywhere, so as root the check runs in a child with the
// privileges of an unprivileged user.
TEST_F(OutputPolicyTest, UnwritableInputFolderFallsBack)
{
    ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0755), 0);
    QDir(root()).mkpath("locked");
    ASSERT_EQ(::chmod(QFile::encodeName(root() + "/locked").constData(), 0555), 0);
    const OutputPolicy policy = nextToInput();
    const QString input = root() + "/locked/cat.png";

    if (::geteuid() != 0) {
        EXPECT_EQ(policy.folder(input), root() + "/fallback");
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        const QByteArray chosen = policy.folder(input).toUtf8();
        const ssize_t written = ::write(fds[1], chosen.constData(), chosen.size());
        ::_exit(written == chosen.size() ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QString::fromUtf8(answer), root() + "/fallback");
}

TEST_F(OutputPolicyTest, WriteCreatesMissingFoldersAndMovesIntoPlace)
{
    const QString target = root() + "/a/b/c/out.txt";
    QString seenTemporary;
    const QString final = OutputPolicy::write(target, [&](const QString& temporary) {
        seenTemporary = temporary;
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    });
    EXPECT_EQ(final, target);
    EXPECT_TRUE(QFileInfo(seenTemporary).fileName().startsWith('.'));
    EXPECT_TRUE(seenTemporary.endsWith(".partial.txt"));
    EXPECT_EQ(QFileInfo(seenTemporary).path(), root() + "/a/b/c");
    // ".<36-char upper-case UUID>.partial.txt"
    const QString name = QFileInfo(seenTemporary).fileName();
    EXPECT_EQ(name.indexOf(".partial."), 37);
    EXPECT_EQ(name.mid(1, 36), name.mid(1, 36).toUpper());
    QFile file(final);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "hello");
    EXPECT_TRUE(hiddenPartials(root() + "/a/b/c").isEmpty());
}

TEST_F(OutputPolicyTest, TakenTargetGetsNextFreeName)
{
    const QString target = nextToInput().availablePath(root() + "/cat.png", {}, " (optimized)", "png");
    touch(target); // someone took the name after it was chosen
    const QString final = OutputPolicy::write(target, [](const QString& temporary) {
        QFile file(temporary);
        file.open(QIODevice::WriteOnly);
        file.write("new");
    });
    EXPECT_EQ(final, root() + "/cat (optimized) (1).png");
    QFile old(target);
    old.open(QIODevice::ReadOnly);
    EXPECT_EQ(old.readAll(), "x");
}

// Names of 240 to 255 bytes, as users give them: every output made from them
// is written (never refused by the file system after the work), keeps the
// tool's ending, numbering and extension, and is cut between characters.
TEST_F(OutputPolicyTest, LongNamesAreShortenedToFitBeforeTheWork)
{
    const auto fill = [](const QString& unit, int bytes) {
        QString text;
        while (QFile::encodeName(text + unit).size() <= bytes)
            text += unit;
        return text;
    };
    struct Case {
        QString input; // an existing file's name
        QString suffix;
        QString extension;
    };
    const std::vector<Case> cases {
        {fill(" a%", 236) + ".mov", " (converted)", "mp4"}, // 240 bytes
        {fill("\u00fc", 246) + ".png", "", "jpeg"}, // 251 bytes of two-byte letters
        {fill("e\u0301", 250) + "\n.png", " (optimized)", "png"}, // accents that follow their letter
        {fill("\U0001F600", 248) + ".heic", "", "webp"}, // four-byte characters, surrogate pairs in Qt
        {fill("x", 255 - 3), " (converted)", "mp4"}, // no extension of its own
    };
    for (const Case& c : cases) {
        const QString input = root() + "/" + c.input;
        touch(input);
        ASSERT_TRUE(QFileInfo::exists(input)) << c.input.toStdString();
        QStringList written;
        for (int i = 0; i < 3; ++i) {
            const QString target = nextToInput().availablePath(input, {}, c.suffix, c.extension);
            written.append(OutputPolicy::write(target, [](const QString& temporary) {
                QFile file(temporary);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << temporary.toStdString();
                file.write("out");
            }));
        }
        for (int i = 0; i < 3; ++i) {
            const QString name = QFileInfo(written.at(i)).fileName();
            const QByteArray bytes = QFile::encodeName(name);
            EXPECT_LE(bytes.size(), 255) << c.input.toStdString();
            EXPECT_TRUE(QFileInfo::exists(written.at(i)));
            // Whole characters only: the bytes read back as the same name.
            EXPECT_EQ(QFile::decodeName(bytes), name);
            EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
            const QString ending = c.suffix + (i == 0 ? QString() : QStringLiteral(" (%1)").arg(i)) + "." + c.extension;
            EXPECT_TRUE(name.endsWith(ending)) << name.toStdString();
            // The cut name is the start of the input's own.
            EXPECT_TRUE(c.input.startsWith(name.left(name.size() - ending.size()))) << name.toStdString();
            QFile::remove(written.at(i));
        }
        EXPECT_EQ(QSet<QString>(written.begin(), written.end()).size(), 3);
        QFile::remove(input);
    }
}

TEST(OutputPolicyNames, FittedNameKeepsNumberingAndExtensionFirst)
{
    struct Case {
        OutputName name;
        quint64 number;
        QString extension;
        qsizetype limit;
        QString expected;
    };
    const std::vector<Case> cases {
        {{"clip", " (converted)"}, 0, "mp4", 255, "clip (converted).mp4"},
        {{"clip", " (converted)"}, 2, "mp4", 22, "cl (converted) (2).mp4"},
        {{"clip", " (converted)"}, 2, "mp4", 16, " (conver (2).mp4"}, // the name gone, then the suffix cut
        {{"gr\u00fc\u00dfe", ""}, 0, "png", 9, "gr\u00fc.png"}, // "ß" takes two bytes: not half of it
        {{"clip", ""}, 12345, "mp4", 8, " (12345)"}, // even then, within the limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPolicy::fittedName(c.name, c.number, c.extension, c.limit), c.expected)
            << c.expected.toStdString();
}

TEST_F(OutputPolicyTest, FailingBodyLeavesNothing)
{
    struct BodyFailure : Error {
        BodyFailure()
            : Error("encoder broke")
        {
        }
    };
    const QString target = root() + "/out.png";
    try {
        OutputPolicy::write(target, [](const QString& temporary) {
            QFile file(temporary);
            file.open(QIODevice::WriteOnly);
            file.write("half");
            throw BodyFailure();
        });
        FAIL() << "write returned";
    } catch (const BodyFailure& error) {
        EXPECT_EQ(error.message(), "encoder broke");
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(hiddenPartials(root()).isEmpty());
}

TEST_F(OutputPolicyTest, CancelledWriteRemovesTemporaryFile)
{
    CancellationToken token;
    const QString target = root() + "/out.png";
    bool bodyCompleted = false;
    EXPECT_THROW(OutputPolicy::write(
                     target,
                     [&](const QString& temporary) {
                         QFile file(temporary);
                         file.open(QIODevice::WriteOnly);
                         file.write("data");
                         token.cancel();
                         bodyCompleted = true;
                     },
                     token),
        CancellationError);
    EXPECT_TRUE(bodyCompleted);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(hiddenPartials(root()).isEmpty());
}

TEST_F(OutputPolicyTest, UncreatableFolderThrowsFileError)
{
    touch(root() + "/plainfile");
    EXPECT_THROW(OutputPolicy::write(root() + "/plainfile/sub/out.txt", [](const QString&) {}), FileError);
}

// Two writes aimed at one target at the same moment end in two files.
TEST_F(OutputPolicyTest, ConcurrentWritesGetDistinctNames)
{
    for (int round = 0; round < 20; ++round) {
        const QString folder = root() + QString("/round%1").arg(round);
        const QString target = folder + "/same.txt";
        std::barrier bothWritten(2);
        QString results[2];
        auto writer = [&](int which) {
            results[which] = OutputPolicy::write(target, [&](const QString& temporary) {
                QFile file(temporary);
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray::number(which));
                file.close();
                bothWritten.arrive_and_wait();
            });
        };
        std::thread a(writer, 0);
        std::thread b(writer, 1);
        a.join();
        b.join();
        EXPECT_NE(results[0], results[1]);
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        EXPECT_EQ(names, QStringList({"same (1).txt", "same.txt"}));
        for (int i = 0; i < 2; ++i) {
            QFile file(results[i]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray::number(i));
        }
    }
}

// A write whose process is killed leaves its hidden partial file; it goes
// once no live process writes it, and nothing else that merely looks like it
// is touched. The writer is a real second process, really killed.
TEST_F(OutputPolicyTest, APartialFileOfAKilledWriteIsRemovedAndNothingElse)
{
    const QString folder = root() + "/exports";
    QProcess writer;
    const QString partial = startPartialWriter(writer, folder + "/Recording.mp4");
    ASSERT_TRUE(QFileInfo(partial).isFile()) << partial.toStdString();
    EXPECT_EQ(QFileInfo(partial).size(), 64 << 10);

    // What looks like a partial file but is not one of ours.
    const QString uuid = "0C1D2E3F-4A5B-4C6D-8E7F-101112131415";
    touch(folder + "/notes.partial.txt"); // not hidden, no UUID
    touch(folder + "/." + uuid.toLower() + ".partial.mp4"); // another program's spelling
    touch(folder + "/.ABC.partial.mp4");
    const QString fifo = folder + "/.00000000-0000-4000-8000-000000000001.partial.mp4";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    touch(root() + "/elsewhere.mp4");
    const QString link = folder + "/.00000000-0000-4000-8000-000000000002.partial.mp4";
    ASSERT_TRUE(QFile::link(root() + "/elsewhere.mp4", link));
    QStringList kept = {"notes.partial.txt", "." + uuid.toLower() + ".partial.mp4", ".ABC.partial.mp4",
        QFileInfo(fifo).fileName(), QFileInfo(link).fileName()};
    if (::geteuid() == 0) {
        const QString others = folder + "/.00000000-0000-4000-8000-000000000003.partial.mp4";
        touch(others);
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0); // another user's
        kept << QFileInfo(others).fileName();
    }
    kept.sort();

    // Still being written: kept.
    EXPECT_EQ(OutputPolicy::removeAbandonedPartials(folder), 0);
    EXPECT_TRUE(QFileInfo(partial).isFile());

    ASSERT_EQ(::kill(pid_t(writer.processId()), SIGKILL), 0);
    ASSERT_TRUE(writer.waitForFinished(20000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFileInfo(partial).isFile()) << "the kill itself removes nothing";

    EXPECT_EQ(OutputPolicy::removeAbandonedPartials(folder), 1);
    EXPECT_FALSE(QFileInfo::exists(partial));
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(QFileInfo(root() + "/elsewhere.mp4").isFile());
}

// The first write of a process into a folder sweeps it: a killed export's
// leftover goes when the next export lands beside it.
TEST_F(OutputPolicyTest, TheFirstWriteIntoAFolderRemovesAKilledWritesLeftover)
{
    const QString folder = root() + "/beside";
    QProcess writer;
    const QString partial = startPartialWriter(writer, folder + "/Recording.gif");
    ASSERT_TRUE(QFileInfo(partial).isFile());
    ::kill(pid_t(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(20000));

    const QString written = OutputPolicy::write(folder + "/Recording.gif", [](const QString& temporary) {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("GIF89a");
    });
    EXPECT_EQ(written, folder + "/Recording.gif");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList {"Recording.gif"});
}

// A write killed in a folder that no sweep knows by name (an export beside a
// recording kept elsewhere) leaves its partial file only until the next
// launch: the ledger names the folder. A live write's partial file and its
// entry stay, a look-alike stays, and a folder that has become a link is
// not followed. The writers are real processes, really killed.
TEST_F(OutputPolicyTest, ALaunchRemovesAKilledWritesPartialFileWhereverItWas)
{
    // A ledger of this test's own, which its writers inherit.
    struct StateFolder {
        QByteArray previous = qgetenv("XDG_STATE_HOME");
        ~StateFolder() { qputenv("XDG_STATE_HOME", previous); }
    } restore;
    qputenv("XDG_STATE_HOME", QFile::encodeName(root() + "/state"));
    const QString ledger = PartialLedger::folder();
    ASSERT_TRUE(ledger.startsWith(root()));
    const auto entries = [&] { return QDir(ledger).entryList(QDir::Files | QDir::Hidden); };
    const QString killedFolder = root() + "/somewhere/beside a recording";
    const QString liveFolder = root() + "/elsewhere";
    const QString movedFolder = root() + "/moved";
    QProcess killed;
    QProcess live;
    QProcess moved;
    const QString killedPartial = startPartialWriter(killed, killedFolder + "/Recording.mp4");
    const QString livePartial = startPartialWriter(live, liveFolder + "/Recording.mov");
    const QString movedPartial = startPartialWriter(moved, movedFolder + "/Recording.gif");
    for (const QString& partial : {killedPartial, livePartial, movedPartial})
        ASSERT_TRUE(QFileInfo(partial).isFile()) << partial.toStdString();
    EXPECT_EQ(entries().size(), 3) << "one entry for each write under way";
    const QString lookalike = killedFolder + "/.0C1D2E3F-4A5B-4C6D-8E7F-1011121314.partial.mp4";
    touch(lookalike);

    for (QProcess* writer : {&killed, &moved}) {
        ASSERT_EQ(::kill(pid_t(writer->processId()), SIGKILL), 0);
        ASSERT_TRUE(writer->waitForFinished(20000));
    }
    // The folder went elsewhere and a link took its name.
    ASSERT_TRUE(QDir().rename(movedFolder, root() + "/moved away"));
    ASSERT_TRUE(QFile::link(root() + "/moved away", movedFolder));

    EXPECT_EQ(OutputPolicy::removeAbandonedWrites(), 1);
    EXPECT_FALSE(QFileInfo::exists(killedPartial));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    EXPECT_TRUE(QFileInfo(livePartial).isFile()) << "a live write lost its file";
    EXPECT_TRUE(QFileInfo(root() + "/moved away/" + QFileInfo(movedPartial).fileName()).isFile()) << "followed a link";
    // Only the live write's entry is left, until the write ends.
    EXPECT_EQ(entries(), QStringList({QFileInfo(livePartial).fileName().section('.', 1, 1)}));
    live.closeWriteChannel();
    ASSERT_TRUE(live.waitForFinished(20000));
    EXPECT_EQ(live.exitCode(), 0);
    EXPECT_TRUE(QFileInfo(liveFolder + "/Recording.mov").isFile());
    EXPECT_EQ(entries(), QStringList());
}

// A scratch folder goes with its owner; one whose process was killed goes
// at the next launch, with the files it wrote and its unfinished write. What
// only looks like one stays, whatever its name: a user's own folders, an
// older version's unmarked folder, a marker copied from another folder, a
// file the folder's process never named, a link named like a scratch folder
// and what a link in one points to; and a live process's folder.
TEST_F(OutputPolicyTest, OnlyTheScratchFoldersOfKilledProcessesGo)
{
    const orlentis::testing::PrivateTemporaryFolder temporary;
    QString mine;
    {
        ScratchFolder folder(QStringLiteral("estimate"));
        ASSERT_TRUE(folder.isValid()) << folder.errorString().toStdString();
        mine = folder.path();
        EXPECT_TRUE(QFileInfo(mine).fileName().startsWith(QStringLiteral("orlentis-estimate-%1-").arg(::getpid())));
        touch(folder.filePath("sample.mp4"));
        EXPECT_EQ(ScratchFolder::removeAbandoned(), 0) << "took a folder in use";
        EXPECT_TRUE(QFileInfo(folder.filePath("sample.mp4")).isFile());
    }
    EXPECT_FALSE(QFileInfo::exists(mine));

    // Real scratch folders of killed processes, each with a finished file
    // and a write cut short.
    const auto killedInTheMiddle = [&] {
        QProcess writer;
        const QString partial = startPartialWriter(writer, "sample.mp4", true);
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(20000);
        return partial.isEmpty() ? QString() : QFileInfo(partial).path();
    };
    const QString abandoned = killedInTheMiddle();
    const QString withLink = killedInTheMiddle();
    const QString withForeignFile = killedInTheMiddle();
    const QString movedAway = killedInTheMiddle();
    for (const QString& folder : {abandoned, withLink, withForeignFile, movedAway}) {
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(QFileInfo(folder + "/finished.mp4").isFile()) << folder.toStdString();
        ASSERT_EQ(hiddenPartials(folder).size(), 1) << folder.toStdString();
    }
    // One of its names is a link to a file of the user's.
    touch(root() + "/kept.mp4");
    ASSERT_TRUE(QFile::remove(withLink + "/finished.mp4"));
    ASSERT_TRUE(QFile::link(root() + "/kept.mp4", withLink + "/finished.mp4"));
    touch(withForeignFile + "/notes.txt");
    // Out of the temporary folder, with a link there named like a scratch folder.
    const QString elsewhere = root() + "/" + QFileInfo(movedAway).fileName();
    ASSERT_TRUE(QDir().rename(movedAway, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, movedAway));

    // Look-alikes that no process holds, named after processes that are gone,
    // with the names a scratch folder holds.
    QProcess gone;
    gone.start("sleep", {"30"});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(gone.waitForFinished(20000));
    const QString copiedMarker = QStringLiteral("orlentis-estimate-%1-Copy12").arg(pid);
    const QStringList lookalikes {"orlentis-estimate-Family", "orlentis-photos-31999-Summer",
        QStringLiteral("orlentis-estimate-%1-Ab12Cd").arg(pid), "orlentis-notes-Ab12Cd", copiedMarker};
    const QStringList theirFiles {"wedding.jpg", "sample.mp4", "finished.mp4",
        ".0C1D2E3F-4A5B-4C6D-8E7F-101112131415.partial.mp4"};
    for (const QString& name : lookalikes) {
        ASSERT_TRUE(QDir().mkpath(temporary.path() + "/" + name));
        for (const QString& file : theirFiles)
            touch(temporary.path() + "/" + name + "/" + file);
    }
    ASSERT_TRUE(QFile::copy(abandoned + "/" + ScratchFolder::markerName,
        temporary.path() + "/" + copiedMarker + "/" + ScratchFolder::markerName));
    ScratchFolder live(QStringLiteral("estimate"));
    ASSERT_TRUE(live.isValid());
    touch(live.filePath("sample.mp4"));

    EXPECT_EQ(ScratchFolder::removeAbandoned(), 2);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_FALSE(QFileInfo::exists(withLink));
    EXPECT_TRUE(QFileInfo(root() + "/kept.mp4").isFile()) << "followed a link";
    EXPECT_EQ(QDir(withForeignFile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ScratchFolder::markerName, "notes.txt"}));
    EXPECT_TRUE(QFileInfo(movedAway).isSymLink());
    EXPECT_TRUE(QFileInfo(elsewhere + "/finished.mp4").isFile()) << "followed a link";
    for (const QString& name : lookalikes) {
        for (const QString& file : theirFiles)
            EXPECT_TRUE(QFileInfo(temporary.path() + "/" + name + "/" + file).isFile()) << (name + "/" + file).toStdString();
    }
    EXPECT_TRUE(QFileInfo(live.filePath("sample.mp4")).isFile()) << "took a folder in use";
}

// While its body runs, a write's own temporary file is held: a sweep of the
// folder, from this process or another, leaves it alone.
TEST_F(OutputPolicyTest, ASweepNeverTakesAWriteThatIsStillRunning)
{
    const QString folder = root() + "/busy";
    int removedMeanwhile = -1;
    const QString written = OutputPolicy::write(folder + "/clip.mov", [&](const QString& temporary) {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
        file.flush();
        removedMeanwhile = OutputPolicy::removeAbandonedPartials(folder);
        EXPECT_TRUE(QFileInfo(temporary).isFile());
        file.write(" and the rest");
    });
    EXPECT_EQ(removedMeanwhile, 0);
    QFile result(written);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "half and the rest");
}

// A name is handed out once: the next caller gets the next number even
// before the first has written anything, and a write that finishes late keeps
// the name it was given ("photo (1).jpg", not "photo (1) (1).jpg").
TEST_F(OutputPolicyTest, ChosenNameIsClaimedUntilItsWriteEnds)
{
    const OutputPolicy policy = nextToInput();
    auto writeText = [](const QString& target, const QByteArray& text) {
        return OutputPolicy::write(target, [&](const QString& temporary) {
            QFile file(temporary);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        });
    };
    const QString first = policy.availablePath(root() + "/photo.png", {}, "", "jpg");
    const QString second = policy.availablePath(root() + "/photo.webp", {}, "", "jpg");
    EXPECT_EQ(writeText(first, "1"), root() + "/photo.jpg");
    const QString third = policy.availablePath(root() + "/photo.tif", {}, "", "jpg");
    EXPECT_EQ(writeText(second, "2"), root() + "/photo (1).jpg");
    EXPECT_EQ(writeText(third, "3"), root() + "/photo (2).jpg");

    // A name given up unwritten is free again.
    const QString unused = policy.availablePath(root() + "/photo.gif", {}, "", "jpg");
    EXPECT_EQ(unused, root() + "/photo (3).jpg");
    OutputPolicy::releaseClaim(unused);
    EXPECT_EQ(OutputPolicy::uniquePath(root(), "photo", "jpg"), unused);
    EXPECT_EQ(policy.availablePath(root() + "/photo.heic", {}, "", "jpg"), unused);
    OutputPolicy::releaseClaim(unused);
}

// Eight inputs of one name converted to one format by a batch, at the widths
// a batch runs with: each output gets its own number, counted once from the
// plain name, and nothing is overwritten or left behind.
TEST_F(OutputPolicyTest, BatchOfSameNamedFilesGetsOneCounterEach)
{
    const QStringList inputs {"photo.jpg", "photo.png", "photo.webp", "photo.tif", "photo.gif", "photo.heic",
        "photo.jpeg", "photo.PNG"};
    QStringList expected {"photo.jpg"};
    for (int n = 1; n < inputs.size(); ++n)
        expected << QString("photo (%1).jpg").arg(n);
    expected.sort();
    JobEngine engine(nextToInput());
    // The machine's own width may be one of the others (3 on four cores):
    // each width once, each in a folder of its own.
    std::set<int> widths {2, 3, JobEngine::defaultBatchConcurrency(), int(inputs.size())};
    for (int width : widths) {
        for (int round = 0; round < 3; ++round) {
            const QString folder = root() + QString("/width%1-round%2").arg(width).arg(round);
            QDir().mkpath(folder);
            Job* job = engine.submitBatch<QString>(
                "Convert", "images.convert", inputs, std::nullopt, width,
                [](const QString& name) { return name; },
                [&](const QString& name, const JobContext& context) -> Artifacts {
                    const QString input = folder + "/" + name;
                    const QString target = context.output.availablePath(input, std::nullopt, QString(), "jpg");
                    const QString written = context.write(target, [&](const QString& temporary) {
                        QFile file(temporary);
                        file.open(QIODevice::WriteOnly);
                        file.write(name.toUtf8());
                        file.close();
                        // Encoders take different times: items finish out of order.
                        std::this_thread::sleep_for(std::chrono::milliseconds((inputs.indexOf(name) * 7 + round) % 5));
                    });
                    return {Artifact::file(written, ArtifactKind::image)};
                });
            ASSERT_TRUE(orlentis::testing::waitUntil([job] { return job->state().isFinished(); }));
            ASSERT_EQ(job->state().kind(), Job::State::Kind::succeeded) << width;
            QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            names.sort();
            EXPECT_EQ(names, expected) << "width " << width << " round " << round;
            QSet<QByteArray> contents;
            for (const QString& name : names) {
                QFile file(folder + "/" + name);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                contents.insert(file.readAll());
            }
            EXPECT_EQ(contents.size(), inputs.size()) << "an output was overwritten";
        }
    }
}

} // namespace
} // namespace orlentis
