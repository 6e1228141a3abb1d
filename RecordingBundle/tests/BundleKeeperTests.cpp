// The keeper of a bundle's files: a hold of another process keeps what it
// names while that process lives, and counts for nothing once it is killed;
// every process of the user sees it, whatever its runtime folder; where no
// hold can be read nothing goes.
#include "RecordingBundle/BundleKeeper.h"

#include "BundleTestSupport.h"
#include "OrlentisCore/InstanceFolder.h"
#include "OrlentisCore/Trash.h"
#include "OrlentisCore/TreeRemoval.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "testsupport/Child.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orlentis;
using orlentis::testing::Child;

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

// Holds the bundle's Tone.m4a for an export for as long as this process lives.
QByteArray heldUntilKilled(const BundleKeeper& keeper)
{
    static std::unique_ptr<BundleKeeper::Hold> hold;
    hold = keeper.hold(BundleKeeper::Holder::exporting, {QStringLiteral("audio/Tone.m4a")});
    return hold ? "held" : "";
}

// A bundle being recorded, as its recorder leaves it: its recovery.json
// written, its project.json not yet.
BundleKeeper recordingBundle(const QString& folder)
{
    const BundleKeeper keeper = BundleKeeper::create(folder + "/Recording.orrec");
    RecordingManifest manifest;
    manifest.createdAt = QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0), Qt::UTC);
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 1000.0, {}, {}, {}});
    keeper.writeRecovery(manifest);
    return keeper;
}

} // namespace

// Another Orlentis recording into a bundle (its recovery.json written, its
// project.json not yet): for as long as that process lives, nobody finishes
// it as an unfinished recording nor moves it to the Trash, whatever runtime
// folder or home each has; once it is killed, it is an unfinished recording
// like any other, recovered with its mark gone.
TEST(BundleKeeper, ARecordingInAnotherProcessIsLeftAloneUntilThatProcessEnds)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Videos");
    const BundleKeeper keeper = recordingBundle(folder);
    Child recording(
        [&] {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("HOME", QFile::encodeName(dir.filePath("elsewhere")).constData(), 1);
            static std::unique_ptr<WritingMark> mark;
            mark = keeper.markRecording();
            return QByteArray("recording");
        },
        true);
    ASSERT_EQ(recording.answer().toStdString(), "recording");

    EXPECT_TRUE(keeper.isBeingRecorded());
    EXPECT_TRUE(RecordingRecovery::unfinished(folder).isEmpty());
    try {
        RecordingRecovery::recover(keeper.bundle());
        ADD_FAILURE() << "a recording in progress was finished";
    } catch (const BundleHeldError& error) {
        EXPECT_EQ(error.message(), "it is being recorded.");
    }
    try {
        keeper.moveToTrash();
        ADD_FAILURE() << "a recording in progress went to the Trash";
    } catch (const BundleHeldError& error) {
        EXPECT_EQ(error.message(), "it is being recorded.");
    }
    EXPECT_TRUE(QFileInfo::exists(keeper.bundle() + "/recovery.json"));
    EXPECT_FALSE(QFileInfo::exists(keeper.bundle() + "/project.json"));

    recording.kill();
    EXPECT_FALSE(keeper.isBeingRecorded());
    EXPECT_EQ(RecordingRecovery::unfinished(folder), QStringList {keeper.bundle()});
    RecordingRecovery::recover(keeper.bundle());
    EXPECT_TRUE(RecordingManifest::read(keeper.bundle()).recovered);
    EXPECT_EQ(QDir(keeper.bundle()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {"project.json"});
}

// A bundle whose mark cannot be read (here the mark file of an earlier
// version made a link, which is no mark anyone takes): it may be being
// recorded, so it is neither finished nor moved to the Trash nor removed,
// and the refusal says why; the mark readable again, it is an unfinished
// recording like any other.
TEST(BundleKeeper, AMarkThatCannotBeReadKeepsTheBundleWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Videos");
    const BundleKeeper keeper = recordingBundle(folder);
    const QString mark = keeper.bundle() + '/' + WritingMark::fileName;
    ASSERT_TRUE(QFile::link(keeper.bundle() + "/elsewhere", mark));
    const QString why = "it can't be told whether it is being recorded (Too many levels of symbolic links).";

    EXPECT_EQ(RecordingRecovery::unfinished(folder), QStringList {keeper.bundle()}); // to be told why it stays
    try {
        RecordingRecovery::recover(keeper.bundle());
        ADD_FAILURE() << "a bundle that may be being recorded was finished";
    } catch (const BundleHeldError& error) {
        EXPECT_EQ(error.message(), why);
    }
    try {
        keeper.moveToTrash();
        ADD_FAILURE() << "a bundle that may be being recorded went to the Trash";
    } catch (const BundleHeldError& error) {
        EXPECT_EQ(error.message(), why);
    }
    EXPECT_EQ(TreeRemoval::removeEntry(folder, "Recording.orrec"), ELOOP);
    EXPECT_TRUE(QFileInfo::exists(keeper.bundle() + "/recovery.json"));
    EXPECT_FALSE(QFileInfo::exists(keeper.bundle() + "/project.json"));

    ASSERT_TRUE(QFile::remove(mark));
    RecordingRecovery::recover(keeper.bundle());
    EXPECT_TRUE(RecordingManifest::read(keeper.bundle()).recovered);
}

// An export of another Orlentis holds a sound of the recording: whatever
// path moves things to the Trash (Free Up Space's Large files, a file
// manager's request through it) leaves that sound, the recording and the
// folder holding it; a file nobody holds goes.
TEST(BundleKeeper, WhatAnExportHoldsGoesToTheTrashByNoPath)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    const BundleKeeper keeper(bundle);
    Child child([&] { return heldUntilKilled(keeper); }, true);
    ASSERT_EQ(child.answer().toStdString(), "held");

    for (const QString& item : {bundle + "/audio/Tone.m4a", bundle + "/audio", bundle, dir.path()}) {
        SCOPED_TRACE(item.toStdString());
        try {
            Trash::moveToTrash(item);
            ADD_FAILURE() << "went to the Trash";
        } catch (const Trash::RefusedError& error) {
            EXPECT_EQ(error.kind(), RemovalCheck::Refusal::Kind::held);
        }
        EXPECT_TRUE(QFileInfo::exists(item));
    }
    EXPECT_NO_THROW(Trash::moveToTrash(bundle + "/audio/Old.m4a"));
    EXPECT_FALSE(QFileInfo::exists(bundle + "/audio/Old.m4a"));
}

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

// The runtime folder a process is started with: one of its own, or none (a
// login without one, su, a script), so that Qt falls back to one in the
// process's TMPDIR; "" when that holds.
QByteArray withRuntime(bool own, const QString& scratch)
{
    QDir().mkpath(scratch);
    ::setenv("TMPDIR", QFile::encodeName(scratch).constData(), 1);
    if (!own) {
        ::unsetenv("XDG_RUNTIME_DIR");
        return {};
    }
    const QString runtime = scratch + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) == runtime ? QByteArray() : "runtime not taken";
}

// An export in one process and a clean-up in another, each with its runtime
// folder or none, and never the same one: the clean-up sees the export's
// hold, keeps what it names and leaves the bundle out of the Trash.
TEST(BundleKeeper, AHoldIsSeenWhateverTheRuntimeFolderOfEitherProcess)
{
    struct Case {
        bool exportingHasRuntime;
        bool cleaningHasRuntime;
    };
    for (const Case c : {Case {true, false}, Case {false, true}, Case {true, true}, Case {false, false}}) {
        SCOPED_TRACE(::testing::Message() << "exporting " << c.exportingHasRuntime << ", cleaning " << c.cleaningHasRuntime);
        QTemporaryDir dir;
        const QString bundle = makeBundle(dir);
        const BundleKeeper keeper(bundle);
        Child exporting(
            [&] {
                if (const QByteArray wrong = withRuntime(c.exportingHasRuntime, dir.filePath("tmp1")); !wrong.isEmpty())
                    return wrong;
                return heldUntilKilled(keeper);
            },
            true);
        ASSERT_EQ(exporting.answer().toStdString(), "held");
        Child cleaning(
            [&] {
                if (const QByteArray wrong = withRuntime(c.cleaningHasRuntime, dir.filePath("tmp2")); !wrong.isEmpty())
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
        // And this process, with the runtime folder of the test.
        EXPECT_EQ(holdersOf(keeper, "Tone.m4a"), QList<BundleKeeper::Holder>({BundleKeeper::Holder::exporting}));

        exporting.kill();
        EXPECT_TRUE(holdersOf(keeper, "Tone.m4a").isEmpty());
    }
}

// A home folder where someone else could rename the way to the holds away,
// at any level, and no runtime folder: the process's own holds still keep,
// and where nobody can say what other processes hold, nothing is removed,
// the bundle stays, and nothing is written where the way leads.
TEST(BundleKeeper, WhereNoHoldCanBeReadNothingGoes)
{
    struct Case {
        const char* what;
        std::function<void(const QString& home, const QString& elsewhere)> spoil;
        // What the refusal says to change, for the home folder %1.
        const char* change;
    };
    const auto openToOthers = [](const QString& folder) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
    };
    const Case cases[] = {
        {"the home folder open to others", [&](const QString& home, const QString&) { openToOthers(home); },
            "Other users can change “%1”: make it writable by you alone (chmod go-w)."},
        {".local a link", [](const QString& home, const QString& elsewhere) {
             QFile::link(elsewhere, home + "/.local");
         },
            "“%1/.local” is a link: make it a folder of your own."},
        {".local/state open to others", [&](const QString& home, const QString&) { openToOthers(home + "/.local/state"); }, "Other users can change “%1/.local/state”: make it writable by you alone (chmod go-w)."},
        {"the instance folder a link", [](const QString& home, const QString& elsewhere) {
             QDir().mkpath(home + "/.local/state/orlentis");
             QFile::link(elsewhere, home + "/.local/state/orlentis/instance");
         },
            "“%1/.local/state/orlentis/instance” is a link: make it a folder of your own."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString bundle = makeBundle(dir);
        const BundleKeeper keeper(bundle);
        const QString elsewhere = dir.filePath("elsewhere");
        Child alone(
            [&] {
                if (const QByteArray wrong = withRuntime(false, dir.filePath("tmp")); !wrong.isEmpty())
                    return wrong;
                const QString home = dir.filePath("home");
                QDir().mkpath(home);
                QDir().mkpath(elsewhere);
                c.spoil(home, elsewhere);
                ::setenv("HOME", QFile::encodeName(home).constData(), 1);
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
                seen << QString::number(QDir(elsewhere).isEmpty());
                return seen.join('|').toUtf8();
            },
            false);
        const QString refusal = QStringLiteral("it can't be checked whether it is still in use. ")
            + QString::fromUtf8(c.change).arg(dir.filePath("home"));
        EXPECT_EQ(QString::fromUtf8(alone.answer()), "1|1|it is being exported.|0|" + refusal + "|1");
        EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
        EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Old.m4a"));
    }
}

// Exports release their holds on worker threads: a hold taken while another
// one is released (which removes the bundle's folder of holds when it is
// the last) is still written down where other processes read it.
TEST(BundleKeeper, AHoldTakenWhileAnotherIsReleasedIsWrittenDown)
{
    QTemporaryDir dir;
    const QString bundle = makeBundle(dir);
    const BundleKeeper keeper(bundle);
    const QString places = InstanceFolder::path() + "/holds";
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
