// A recording in progress in one Orlentis, and another Orlentis started as
// a script or another login starts it: from a home whose path is too long
// for a socket inside it, without a runtime folder. The second hands its
// line to the first; and whatever process of the user looks at the
// recording meanwhile (this test's own), nobody finishes it as unfinished,
// moves it to the Trash or cleans it away, until the recorder is killed.
#include "ProgramHome.h"
#include "DiskOps/Cleanup.h"
#include "DiskOps/DiskScanner.h"
#include "OrlentisCore/Trash.h"
#include "OrlentisCore/WritingMark.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecordingBundle/BundleKeeper.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <limits>
#include <utility>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using orlentis::testing::haveDisplayAndSound;
using orlentis::testing::ProgramHome;
using orlentis::testing::waitUntil;
using namespace orlentis;

TEST(RecordingInProgress, ASecondOrlentisOfTheUserLeavesItAlone)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    ProgramHome home("home-with-a-long-path-so-the-socket-leaves-it-0123456");
    ASSERT_GE(QFile::encodeName(home.socket()).size(), qsizetype(sizeof(sockaddr_un::sun_path)));
    QProcess recorder;
    home.start(recorder, {"--autorecord", "300", "--no-mic", "--no-system-audio"});
    QString bundle;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList bundles = home.bundles();
            bundle = bundles.isEmpty() ? QString() : home.recordings() + '/' + bundles.first();
            return !bundle.isEmpty() && QFileInfo::exists(bundle + '/' + RecordingManifest::recoveryFile);
        },
        60000))
        << recorder.readAllStandardError().toStdString();

    QProcess second;
    QProcessEnvironment environment = home.environment();
    environment.remove("XDG_RUNTIME_DIR");
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(ORLENTIS_PROGRAM), {"--library"});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch runs on as an Orlentis of its own";
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_EQ(recorder.state(), QProcess::Running) << recorder.readAllStandardError().toStdString();

    // Not taken for a crashed recording, nor moved to the Trash.
    EXPECT_TRUE(RecordingRecovery::unfinished(home.recordings()).isEmpty());
    const BundleKeeper keeper(bundle);
    try {
        keeper.moveToTrash();
        ADD_FAILURE() << "the recording in progress went to the Trash";
    } catch (const BundleHeldError& error) {
        EXPECT_EQ(error.message(), "it is being recorded.");
    }
    EXPECT_TRUE(QFileInfo::exists(bundle + '/' + RecordingManifest::recoveryFile));
    EXPECT_FALSE(QFileInfo::exists(bundle + '/' + RecordingManifest::projectFile));

    // Moved to the Trash by a file manager, the Trash's clean-up leaves it.
    const QString trash = home.path() + "/.local/share/Trash";
    ASSERT_TRUE(QDir().mkpath(trash + "/files"));
    ASSERT_TRUE(QDir().mkpath(trash + "/info"));
    const QString trashed = trash + "/files/" + QFileInfo(bundle).fileName();
    ASSERT_TRUE(QFile::rename(bundle, trashed));
    {
        QFile record(Cleanup::trashInfoPath(trashed));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("[Trash Info]\nPath=" + QFile::encodeName(bundle) + "\nDeletionDate=2026-01-02T03:04:05\n");
    }
    CleanupCategory emptying;
    for (const CleanupCategory& category :
        CleanupCategory::standard(home.path(), CleanupCategory::Places::defaults(home.path()))) {
        if (category.id == "trash")
            emptying = category;
    }
    EXPECT_TRUE(Cleanup::measure(emptying).items.isEmpty());
    const std::optional<EntryIdentity> item = EntryIdentity::of(trashed);
    ASSERT_TRUE(item);
    CleanupItem offered(trashed, 0);
    offered.identity = CleanupItem::Identity {*item, std::nullopt};
    QFile record(Cleanup::trashInfoPath(trashed));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    offered.identity->record = record.readAll();
    const CleanupResult kept = Cleanup::remove({offered}, emptying, {});
    EXPECT_EQ(kept.failures.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(trashed + '/' + RecordingManifest::recoveryFile));

    // The recorder killed, the kernel drops its mark: the same bundle is an
    // item of the Trash like any other.
    recorder.kill();
    ASSERT_TRUE(recorder.waitForFinished(30000));
    EXPECT_EQ(Cleanup::measure(emptying).items.size(), 1);
}

// A real recording's screen track, while the recorder writes it: the Trash
// refuses it, the large-file scan shows it as being recorded, and once
// another program has moved it into the cache and then into the Trash, the
// recorder tells of it at once, and neither clean-up takes it.
TEST(RecordingInProgress, ItsTrackIsNobodysToCleanWhereverItIsMoved)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    ProgramHome home;
    QProcess recorder;
    home.start(recorder, {"--autorecord", "300", "--no-mic", "--no-system-audio"});
    QString track;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList bundles = home.bundles();
            track = bundles.isEmpty() ? QString() : home.recordings() + '/' + bundles.first() + "/screen.mov";
            return !track.isEmpty() && WritingMark::look(track).state == WritingMark::Look::State::marked;
        },
        60000))
        << recorder.readAllStandardError().toStdString();
    const QString bundle = QFileInfo(track).absolutePath();

    try {
        Trash::moveToTrash(track);
        ADD_FAILURE() << "the track being recorded went to the Trash";
    } catch (const Trash::RefusedError& error) {
        EXPECT_EQ(error.kind(), RemovalCheck::Refusal::Kind::writing);
    }
    DiskScanner scanner(std::numeric_limits<qint64>::max(), 0, 1, 50, 2);
    bool listed = false;
    for (const DiskNode& node : scanner.scan(home.path(), {}).largestFiles) {
        if (node.url == track) {
            listed = true;
            EXPECT_TRUE(node.beingRecorded);
        }
    }
    EXPECT_TRUE(listed);

    const QList<CleanupCategory> categories
        = CleanupCategory::standard(home.path(), CleanupCategory::Places::defaults(home.path()));
    const QString cached = home.path() + "/.cache/screen.mov";
    const QString trashed = home.path() + "/.local/share/Trash/files/screen.mov";
    QString at = track;
    for (const auto& [id, to] : {std::pair {QStringLiteral("caches"), cached}, std::pair {QStringLiteral("trash"), trashed}}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_EQ(::rename(QFile::encodeName(at).constData(), QFile::encodeName(to).constData()), 0);
        at = to;
        CleanupCategory category;
        for (const CleanupCategory& each : categories) {
            if (each.id == id)
                category = each;
        }
        for (const CleanupItem& item : Cleanup::measure(category).items)
            EXPECT_NE(item.url, to) << "offered";
        CleanupItem offered(to, 0);
        offered.identity = CleanupItem::Identity {*EntryIdentity::of(to), std::nullopt};
        EXPECT_EQ(Cleanup::remove({offered}, category, {}).failures,
            (QList<CleanupResult::Failure> {{to, Cleanup::writingText()}}));
        EXPECT_TRUE(QFileInfo::exists(to));
    }
    // Told within a fragment's time, not at the stop.
    const auto incidents = [&] {
        return RecordingManifest::readFrom(bundle + '/' + RecordingManifest::recoveryFile).tracks.value("screen").incidents;
    };
    EXPECT_TRUE(waitUntil([&] { return !incidents().isEmpty(); }, 10000));
    ASSERT_FALSE(incidents().isEmpty());
    EXPECT_TRUE(incidents().first().what.contains("moved out of the recording by another program"))
        << incidents().first().what.toStdString();
    ASSERT_EQ(recorder.state(), QProcess::Running);
    recorder.kill();
    ASSERT_TRUE(recorder.waitForFinished(30000));
}
