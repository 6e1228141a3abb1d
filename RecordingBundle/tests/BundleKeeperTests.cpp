// The keeper of a bundle's files: a hold of another process keeps what it
// names while that process lives, and counts for nothing once it is killed;
// a hold that no runtime folder can keep still keeps, and where no hold can
// be read nothing goes.
#include "RecordingBundle/BundleKeeper.h"

#include "BundleTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orlentis;

namespace {

QList<BundleKeeper::Holder> holdersOf(const BundleKeeper& keeper, const QString& name)
{
    for (const BundleKeeper::Import& import : keeper.imports()) {
        if (QFileInfo(import.path).fileName() == name)
            return import.holders;
    }
    return {};
}

// A bundle with two imported sounds.
QString makeBundle(const QTemporaryDir& dir)
{
    const QString bundle = dir.filePath("Demo.orrec");
    EXPECT_TRUE(QDir().mkpath(bundle + "/audio"));
    orlentis::testing::writeFile(bundle + "/audio/Tone.m4a", "tone");
    orlentis::testing::writeFile(bundle + "/audio/Old.m4a", "old");
    return bundle;
}

// Another process: `body` runs there and its answer is sent back; the
// process then stays until it is killed (another Orlentis still holding) or
// ends. Gone however the test ends.
class Child {
public:
    Child(const std::function<QByteArray()>& body, bool stays)
    {
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipe[0]);
            const QByteArray answer = body() + '\n';
            (void)!::write(pipe[1], answer.constData(), size_t(answer.size()));
            ::close(pipe[1]);
            while (stays)
                ::pause();
            ::_exit(0);
        }
        ::close(pipe[1]);
        char byte = 0;
        while (::read(pipe[0], &byte, 1) == 1 && byte != '\n')
            m_answer.append(byte);
        ::close(pipe[0]);
    }
    ~Child() { kill(); }
    const QByteArray& answer() const { return m_answer; }
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

private:
    pid_t m_pid = -1;
    QByteArray m_answer;
};

// This process as a login without a runtime folder (no XDG_RUNTIME_DIR) and
// with Qt's fallback for it someone else's; "" when it now has none.
QByteArray withoutRuntimeFolder(const QString& scratch)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const QString fallback = scratch + "/runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    QDir().mkpath(fallback);
    if (::geteuid() == 0) {
        (void)!::chown(QFile::encodeName(fallback).constData(), 4242, 4242);
    } else {
        QDir(fallback).removeRecursively();
        orlentis::testing::writeFile(fallback, "taken");
    }
    ::setenv("TMPDIR", QFile::encodeName(scratch).constData(), 1);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QByteArray() : "a runtime folder: " + runtime.toUtf8();
}

// Holds the bundle's Tone.m4a for an export for as long as this process lives.
QByteArray heldUntilKilled(const BundleKeeper& keeper)
{
    static std::unique_ptr<BundleKeeper::Hold> hold;
    hold = keeper.hold(BundleKeeper::Holder::exporting, {QStringLiteral("audio/Tone.m4a")});
    return hold ? "held" : "";
}

} // namespace

TEST(BundleKeeper, AHoldOfAKilledProcessCountsForNothing)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    const BundleKeeper keeper(bundle);
    // Another Orlentis exporting the recording: it holds the sound until it
    // is killed.
    Child child([&] { return heldUntilKilled(keeper); }, true);
    ASSERT_EQ(child.answer().toStdString(), "held");

    EXPECT_EQ(holdersOf(keeper, "Tone.m4a"), QList<BundleKeeper::Holder>({BundleKeeper::Holder::exporting}));
    EXPECT_EQ(keeper.removeUnheld(), 1);
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
    EXPECT_FALSE(QFileInfo::exists(bundle + "/audio/Old.m4a"));
    EXPECT_THROW(keeper.moveToTrash(), BundleHeldError);

    child.kill();
    EXPECT_TRUE(holdersOf(keeper, "Tone.m4a").isEmpty());
    EXPECT_EQ(keeper.removeUnheld(), 1);
    EXPECT_FALSE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
}

// An export started in a login without a runtime folder: its hold is kept in
// the user's cache, where other processes read it, with or without a
// runtime folder of their own.
TEST(BundleKeeper, AHoldWithoutARuntimeFolderKeepsItsFilesAndItsBundle)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    const BundleKeeper keeper(bundle);
    Child exporting(
        [&] {
            if (const QByteArray wrong = withoutRuntimeFolder(dir.filePath("tmp")); !wrong.isEmpty())
                return wrong;
            return heldUntilKilled(keeper);
        },
        true);
    ASSERT_EQ(exporting.answer().toStdString(), "held");
    EXPECT_TRUE(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/orlentis-holds").exists());

    // Another process without a runtime folder removes and trashes.
    Child cleaning(
        [&] {
            if (const QByteArray wrong = withoutRuntimeFolder(dir.filePath("tmp2")); !wrong.isEmpty())
                return wrong;
            QByteArray answer = QByteArray::number(keeper.removeUnheld());
            try {
                keeper.moveToTrash();
                answer += " trashed";
            } catch (const BundleHeldError& error) {
                answer += " " + error.message().toUtf8();
            }
            return answer;
        },
        false);
    EXPECT_EQ(cleaning.answer().toStdString(), "1 it is being exported.");
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
    EXPECT_FALSE(QFileInfo::exists(bundle + "/audio/Old.m4a"));
    // And this one, which has one.
    EXPECT_EQ(holdersOf(keeper, "Tone.m4a"), QList<BundleKeeper::Holder>({BundleKeeper::Holder::exporting}));
    EXPECT_THROW(keeper.moveToTrash(), BundleHeldError);

    exporting.kill();
    EXPECT_TRUE(holdersOf(keeper, "Tone.m4a").isEmpty());
}

// No runtime folder and no folder of the user's own in the cache either (a
// link there): the process's own holds still keep, and where nobody can say
// what other processes hold, nothing is removed and the bundle stays.
TEST(BundleKeeper, WhereNoHoldCanBeReadNothingGoes)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    const BundleKeeper keeper(bundle);
    Child alone(
        [&] {
            if (const QByteArray wrong = withoutRuntimeFolder(dir.filePath("tmp")); !wrong.isEmpty())
                return wrong;
            const QString cache = dir.filePath("cache");
            QDir().mkpath(dir.filePath("elsewhere"));
            QDir().mkpath(cache);
            QFile::link(dir.filePath("elsewhere"), cache + "/orlentis-holds");
            ::setenv("XDG_CACHE_HOME", QFile::encodeName(cache).constData(), 1);
            QStringList seen;
            const auto trash = [&] {
                try {
                    keeper.moveToTrash();
                    return QStringLiteral("trashed");
                } catch (const BundleHeldError& error) {
                    return error.message();
                }
            };
            {
                const auto hold = keeper.hold(BundleKeeper::Holder::exporting, {QStringLiteral("audio/Tone.m4a")});
                seen << QString::number(hold ? 1 : 0);
                seen << QString::number(holdersOf(keeper, "Tone.m4a").contains(BundleKeeper::Holder::exporting));
                seen << trash();
            }
            seen << QString::number(keeper.removeUnheld()) << trash();
            seen << QString::number(QDir(dir.filePath("elsewhere")).isEmpty());
            return seen.join('|').toUtf8();
        },
        false);
    EXPECT_EQ(alone.answer().toStdString(), "1|1|it is being exported.|0|it can't be checked whether it is still in use.|1");
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Old.m4a"));
}

// Exports release their holds on worker threads: a hold taken while another
// one is released (which removes the bundle's folder of holds when it is
// the last) is still written down where other processes read it.
TEST(BundleKeeper, AHoldTakenWhileAnotherIsReleasedIsWrittenDown)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    const BundleKeeper keeper(bundle);
    const QString places = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/orlentis-holds";
    // Another process's view: a hold file naming Tone.m4a for this bundle.
    const auto writtenDown = [&] {
        for (QDirIterator it(places, {"*.hold"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (text.contains(QFile::encodeName(bundle)) && text.contains("audio/Tone.m4a"))
                return true;
        }
        return false;
    };
    std::atomic<bool> done {false};
    std::thread releasing([&] {
        while (!done)
            keeper.hold(BundleKeeper::Holder::editor, {QStringLiteral("audio/Old.m4a")});
    });
    int lost = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto hold = keeper.hold(BundleKeeper::Holder::exporting, {QStringLiteral("audio/Tone.m4a")});
        if (!writtenDown())
            ++lost;
    }
    done = true;
    releasing.join();
    EXPECT_EQ(lost, 0);
    EXPECT_FALSE(writtenDown());
}

// An edit names its imports by their place in the bundle ("backgrounds/…").
TEST(BundleKeeper, TheEditHoldsTheImportsItNamesByTheirPlaceInTheBundle)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    orlentis::testing::writeFile(bundle + "/edit.json", R"({"audio":[{"file":"audio/Tone.m4a"}]})");
    const BundleKeeper keeper(bundle);
    EXPECT_EQ(holdersOf(keeper, "Tone.m4a"), QList<BundleKeeper::Holder>({BundleKeeper::Holder::edit}));
    EXPECT_EQ(keeper.removeUnheld(), 1);
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
}
