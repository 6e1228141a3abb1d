// The free-up-space model on homes built in the test: measuring, the
// large-file scan with its stop and replacement rules, the selection totals
// and the clean-up job with its partial results.
#include "FreeUpSpaceModel.h"
#include "FreeUpSpacePage.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/JobEngine.h"
#include "DiskOps/testing/TreeFixture.h"
#include "OrlentisCore/WritingMark.h"
#include "testsupport/BindMount.h"
#include "testsupport/Child.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace orlentis;
using orlentis::testing::TreeFixture;
using orlentis::testing::waitUntil;

namespace {

// Builds the five standard categories for a fixture home. The own-folder list is replaced as a
// whole, so whatever the defaults put there no longer counts and the one folder left lies under
// the fixture's own cache home.
QList<CleanupCategory> categoriesFor(const TreeFixture& home)
{
    CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
    places.ownFolders = {places.cacheHome + "/Orlentis/Orlentis"};
    return CleanupCategory::standard(home.path(), places);
}

// The members are destroyed in reverse order: the model goes first, then the engine its jobs run
// on, and the home last. Keep that order when adding a member that uses one of the others. The
// model stays null until start(), and measure(), scan() and waitForJob() all dereference it.
struct Fixture {
    TreeFixture home;
    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())};
    std::unique_ptr<FreeUpSpaceModel> model;

    void start()
    {
        model = std::make_unique<FreeUpSpaceModel>(home.path(), categoriesFor(home));
        // Brings the limit down to 100,000 bytes, so a test file of 110,000 counts as large and
        // one of 10 does not, without writing huge files.
        model->setLargeFileThresholdForTesting(100'000);
    }
    // refresh() returns while the measuring still runs, so this waits for it to end. An ASSERT in
    // a helper leaves only the helper: after a timeout the calling test goes on with an unfinished
    // model and its own checks fail too.
    void measure()
    {
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return !model->isMeasuring(); }));
    }
    // The progress has a value only while a scan runs. Its absence is therefore the sign of the
    // end, but it does not tell a finished scan from a stopped one; for that, look at whether
    // largeFiles() has a value.
    void scan()
    {
        model->findLargeFiles();
        ASSERT_TRUE(waitUntil([&] { return !model->largeProgress().has_value(); }));
    }
    void waitForJob()
    {
        // Three things have to be over: the job itself, the arrival of its result in the model,
        // and the measuring that follows a clean-up. Waiting for the job alone would let a test
        // read findings from before the clean-up.
        ASSERT_TRUE(waitUntil([&] { return model->job() && model->job()->state().isFinished() && model->result()
                                        && !model->isMeasuring(); }));
    }
};

// The places of `home` with the process's own Trash, the one installers go
// to, made empty: the Trash the Trash category empties.
CleanupCategory::Places placesWithAnEmptyTrash(const TreeFixture& home)
{
    CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
    // Items moved to the Trash land under the process's data location and not under the fixture
    // home, so the Trash category has to be pointed at that same place to see them.
    places.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString trash = places.dataHome + "/Trash";
    // This Trash is shared by the tests of one run: CleanUpRemovesChosenItemsAndMeasuresAgain
    // leaves film.mkv in it, for example. Without removing the old content first, the item counts
    // and sizes in the tests that use this helper would depend on which tests ran before.
    QDir(trash).removeRecursively();
    // Both halves of a Trash are needed up front: files holds the items and info their .trashinfo
    // records. QFile does not create missing parent folders, so the tests could not write their
    // entries otherwise.
    QDir().mkpath(trash + "/files");
    QDir().mkpath(trash + "/info");
    return places;
}

// Keeps the order of the list, so comparing the names also checks the sorting. No list and an
// empty list both give no names; a test that must tell them apart has to ask has_value() itself.
QStringList fileNames(const std::optional<QList<DiskNode>>& nodes)
{
    QStringList names;
    for (const DiskNode& node : nodes.value_or(QList<DiskNode> {}))
        names.append(node.name());
    return names;
}

} // namespace

TEST(FreeUpSpaceModel, StartsUnmeasuredWithDefaultSelection)
{
    Fixture f;
    f.start();
    // Installers and the Trash are the two of the five categories that start unticked. Tests that
    // need them tick them, and tests that want only large files clear this default first.
    EXPECT_EQ(f.model->selected(), (QSet<QString> {"caches", "logs", "developer-caches"}));
    EXPECT_TRUE(f.model->findings().isEmpty());
    // No value means that no scan has finished yet, which differs from the empty list of a scan
    // that found nothing large.
    EXPECT_FALSE(f.model->largeFiles().has_value());
    EXPECT_FALSE(f.model->volume().has_value());
    EXPECT_FALSE(f.model->isCleaning());
}

TEST(FreeUpSpaceModel, RefreshMeasuresEveryCategoryOnceAtATime)
{
    Fixture f;
    f.home.file(".cache/app/blob", 50000);
    f.home.file("Downloads/x.iso", 20000);
    f.start();
    f.model->refresh();
    // Checked right after the call, without running events: the measuring has started but is not
    // done, while the volume below has already been read.
    EXPECT_TRUE(f.model->isMeasuring());
    ASSERT_TRUE(f.model->volume().has_value());
    // A second request while measuring neither measures nor reads the volume.
    f.model->setVolume(VolumeSpace("Marker", 1, 1, 1));
    f.model->refresh();
    // The marker is still there, so the second refresh() returned before reading the volume. Had
    // it read it again, the name would be that of the real disk.
    EXPECT_EQ(f.model->volume()->name, "Marker");
    ASSERT_TRUE(waitUntil([&] { return !f.model->isMeasuring(); }));
    // All five categories get a finding, even those with nothing in them. The count matters
    // because looking up a missing key in findings() also gives an empty finding, so the Trash
    // check below could not show this alone.
    EXPECT_EQ(f.model->findings().size(), 5);
    EXPECT_EQ(f.model->findings()["caches"].items.size(), 1);
    EXPECT_EQ(f.model->findings()["installers"].items.size(), 1);
    EXPECT_TRUE(f.model->findings()["trash"].items.isEmpty());
}

TEST(FreeUpSpaceModel, SelectionTotals)
{
    Fixture f;
    f.home.file(".cache/app/blob", 50000);
    f.home.file("Downloads/x.iso", 20000);
    f.home.file("Videos/film.mkv", 300000);
    f.home.file("Videos/other.mkv", 200000);
    f.start();
    f.measure();
    f.scan();
    // The expected sizes are read from the model and not written as the byte counts above, so the
    // test pins how the totals are split and not how a size is measured.
    const qint64 caches = f.model->findings()["caches"].size();
    const qint64 installers = f.model->findings()["installers"].size();
    // Largest first: 300,000 before 200,000. The next line relies on it to take the film from
    // index 0.
    ASSERT_EQ(fileNames(f.model->largeFiles()), (QStringList {"film.mkv", "other.mkv"}));
    const qint64 film = f.model->largeFiles()->at(0).size;

    // Logs and developer caches are ticked by default as well, but this home has neither, so the
    // caches make up the whole amount.
    EXPECT_EQ(f.model->bytesToDelete(), caches);
    EXPECT_EQ(f.model->bytesToTrash(), 0);
    f.model->setCategorySelected("installers", true);
    f.model->setCategorySelected("trash", true); // empty: adds nothing
    f.model->setFileSelected(f.home.path("Videos/film.mkv"), true);
    f.model->setFileSelected(f.home.path("Videos/gone.mkv"), true); // not listed: counts nothing
    EXPECT_EQ(f.model->bytesToDelete(), caches);
    // Installers and chosen large files share one total because both are moved to the Trash.
    // Ticking them leaves the amount to delete as it was.
    EXPECT_EQ(f.model->bytesToTrash(), installers + film);
    QStringList ids;
    for (const CleanupFinding& finding : f.model->selectedFindings())
        ids.append(finding.category.id);
    // A ticked category with nothing in it is left out, so the Trash is missing here although it
    // was selected above, as are logs and developer caches.
    EXPECT_EQ(ids, (QStringList {"caches", "installers"}));
}

TEST(FreeUpSpaceModel, LargeFileScanKeepsTheFiftyLargestUserFiles)
{
    Fixture f;
    // Sizes run from 110,000 for f00 to 351,664 for f59, all above the limit of 100,000. The step
    // of 4096 keeps them distinct whether a size is taken in bytes or in blocks of 4096.
    for (int i = 0; i < 60; ++i)
        f.home.file(QStringLiteral("Documents/f%1.bin").arg(i, 2, 10, QChar('0')), 110'000 + i * 4096);
    f.home.file(".hidden/huge.bin", 900'000); // hidden: never entered
    f.home.file("Library/huge.bin", 900'000); // skipped like the system library
    f.start();
    // A selection from before the scan. The path is in no list, and the selection is expected to
    // be empty once the scan has ended.
    f.model->setSelectedFiles({"/stale"});
    f.scan();
    ASSERT_EQ(f.model->largeFiles()->size(), 50);
    EXPECT_EQ(f.model->largeFiles()->first().name(), "f59.bin");
    // With 60 candidates and room for 50, the ten smallest, f00 to f09, drop out. Either huge.bin
    // would be at the top of the list at 900,000 bytes if its folder had been entered.
    EXPECT_EQ(f.model->largeFiles()->last().name(), "f10.bin");
    EXPECT_TRUE(f.model->selectedFiles().isEmpty());
    // Folders passed over on purpose are not reported as unreadable.
    EXPECT_EQ(f.model->unreadableCount(), 0);
}

TEST(FreeUpSpaceModel, ScanWithNothingLargeGivesAnEmptyList)
{
    Fixture f;
    f.home.file("Documents/small.txt", 10);
    f.start();
    f.scan();
    // A finished scan leaves a list even when it is empty; only a scan that never finished leaves
    // no value.
    ASSERT_TRUE(f.model->largeFiles().has_value());
    EXPECT_TRUE(f.model->largeFiles()->isEmpty());
}

TEST(FreeUpSpaceModel, StopDropsTheScanAndItsLateReports)
{
    Fixture f;
    // Three thousand empty files in 30 folders give the scan a walk to be stopped in. Being empty,
    // they stay below the limit and cannot appear in the result.
    for (int i = 0; i < 3000; ++i)
        f.home.file(QStringLiteral("Documents/d%1/f%2").arg(i % 30).arg(i), 0);
    f.home.file("Documents/big.bin", 200'000);
    f.start();
    f.model->findLargeFiles();
    // The progress is there as soon as the call returns, still at its starting figures, since no
    // report has been handled yet.
    EXPECT_EQ(f.model->largeProgress(), ScanProgress {});
    f.model->stopLargeScan();
    EXPECT_FALSE(f.model->largeProgress().has_value());
    // Lets whatever the stopped scan still sends be delivered. If the model accepted it, the
    // progress would come back or a list would appear, and the two checks below would fail.
    orlentis::testing::processEvents(500);
    EXPECT_FALSE(f.model->largeProgress().has_value());
    // A stopped scan leaves no partial list: the model looks as if no scan had been made.
    EXPECT_FALSE(f.model->largeFiles().has_value());

    // A scan replaced by a newer one: only the newer one's outcome arrives.
    f.model->findLargeFiles();
    f.model->findLargeFiles();
    ASSERT_TRUE(waitUntil([&] { return !f.model->largeProgress().has_value(); }));
    EXPECT_EQ(fileNames(f.model->largeFiles()), QStringList {"big.bin"});
    // The replaced scan may still report after the newer one has ended. Running events once more
    // shows that such a report does not bring the progress back.
    orlentis::testing::processEvents(100);
    EXPECT_FALSE(f.model->largeProgress().has_value());
}

TEST(FreeUpSpaceModel, CleanUpRemovesChosenItemsAndMeasuresAgain)
{
    Fixture f;
    f.home.file(".cache/app/blob", 50000);
    f.home.file(".local/share/xorg/Xorg.0.log", 8000);
    const QString film = f.home.file("Videos/film.mkv", 300000);
    const QString keep = f.home.file("Videos/keep.mkv", 200000);
    f.start();
    f.measure();
    f.scan();
    // Taken before the clean-up, because measuring again afterwards changes the findings that this
    // total is made of. It holds the caches and the log, both ticked by default.
    const qint64 deleted = f.model->bytesToDelete();
    f.model->setFileSelected(film, true);
    // No installer is ticked, so the film alone makes up the amount for the Trash.
    const qint64 filmSize = f.model->bytesToTrash();
    f.model->cleanUp(f.engine);
    EXPECT_TRUE(f.model->isCleaning());
    // The result arrives only with the end of the job, so it is still missing straight after
    // cleanUp() returns.
    EXPECT_FALSE(f.model->result().has_value());
    EXPECT_EQ(f.model->job()->title(), "Free Up Space");
    EXPECT_EQ(f.model->job()->toolID(), "files.free-up-space");
    f.waitForJob();
    EXPECT_EQ(f.model->job()->state(), Job::State::succeeded());
    EXPECT_EQ(f.model->result()->deleted, deleted);
    EXPECT_EQ(f.model->result()->trashed, filmSize);
    EXPECT_TRUE(f.model->result()->failures.isEmpty());
    // The test starts no second scan: the list from the first one has lost the film and kept the
    // file that was not chosen.
    EXPECT_EQ(fileNames(f.model->largeFiles()), QStringList {"keep.mkv"});
    EXPECT_TRUE(f.model->selectedFiles().isEmpty());
    EXPECT_TRUE(f.model->findings()["caches"].items.isEmpty()); // measured again
    EXPECT_FALSE(QFile::exists(film));
    EXPECT_TRUE(QFile::exists(keep));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    EXPECT_TRUE(QFile::exists(trash + "/files/film.mkv"));
    // The record has to be there along with the file, because it is what a file manager reads to
    // restore the item to its old place.
    EXPECT_TRUE(QFile::exists(trash + "/info/film.mkv.trashinfo"));
}

TEST(FreeUpSpaceModel, EmptyingTheTrashKeepsWhatTheSameCleanUpMovedThere)
{
    // The Trash the installers go to is the one the Trash category empties.
    TreeFixture home;
    const CleanupCategory::Places places = placesWithAnEmptyTrash(home);
    const QString trash = places.dataHome + "/Trash";
    const auto put = [](const QString& path, qint64 bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    put(trash + "/files/old.txt", 40000);
    // The record is only filler and not a readable one, yet it is expected to go together with its
    // file.
    put(trash + "/info/old.txt.trashinfo", 60);
    const QString installer = home.file("Downloads/tool.iso", 90000);

    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())};
    FreeUpSpaceModel model(home.path(), CleanupCategory::standard(home.path(), places));
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuring(); }));
    // Replaces the whole selection, so the categories ticked by default are out and the two totals
    // below each stem from a single category.
    model.setSelected({"installers", "trash"});
    const qint64 toTrash = model.bytesToTrash();
    const qint64 toDelete = model.bytesToDelete();
    EXPECT_EQ(toTrash, model.findings()["installers"].size());
    EXPECT_EQ(toDelete, model.findings()["trash"].size());
    EXPECT_GT(toDelete, 0);

    // The confirmation tells the two amounts apart, and the emptied Trash is
    // not counted as caches.
    FreeUpSpacePage page(engine, model);
    EXPECT_EQ(page.confirmationText(),
        "The Trash will be emptied: " + formatByteCount(toDelete) + " will be deleted permanently. "
            + formatByteCount(toTrash) + " of files will be moved to the Trash.");

    model.cleanUp(engine);
    ASSERT_TRUE(waitUntil([&] { return model.job() && model.job()->state().isFinished() && model.result()
                                    && !model.isMeasuring(); }));
    EXPECT_EQ(model.job()->state(), Job::State::succeeded());
    EXPECT_EQ(model.result()->trashed, toTrash);
    // Exactly the amount measured beforehand. If the installer just moved into the Trash had been
    // emptied with it, its file would be missing below.
    EXPECT_EQ(model.result()->deleted, toDelete);
    EXPECT_FALSE(QFile::exists(installer));
    EXPECT_FALSE(QFile::exists(trash + "/files/old.txt"));
    EXPECT_FALSE(QFile::exists(trash + "/info/old.txt.trashinfo"));
    EXPECT_TRUE(QFile::exists(trash + "/files/tool.iso"));
    EXPECT_TRUE(QFile::exists(trash + "/info/tool.iso.trashinfo"));
    // Measured again, the Trash now holds the installer, and is no longer
    // ticked: a second click does not delete it for good.
    EXPECT_EQ(model.findings()["trash"].items.size(), 1);
    EXPECT_EQ(model.selected(), QSet<QString> {"installers"});
    // The installers are still ticked, but the folder has none left and the Trash is no longer
    // ticked, so the second clean-up has nothing to delete.
    EXPECT_EQ(model.bytesToDelete(), 0);
    model.cleanUp(engine);
    ASSERT_TRUE(waitUntil([&] { return model.job() && model.job()->state().isFinished() && model.result()
                                    && !model.isMeasuring(); }));
    EXPECT_EQ(model.result()->deleted, 0);
    EXPECT_TRUE(QFile::exists(trash + "/files/tool.iso"));
}

// An older setup.deb in the Trash when the scan measures it, then taken
// out of the Trash (as a file manager's "Restore" does) before the clean-up
// moves the installer of the same name there: the Trash step deletes only
// what it measured and is still there, so the installer stays in the Trash
// under the name that became free, and the summary counts the item that
// changed since the scan apart.
TEST(FreeUpSpaceModel, TheTrashStepDeletesOnlyTheEntriesItMeasured)
{
    TreeFixture home;
    const CleanupCategory::Places places = placesWithAnEmptyTrash(home);
    const QString trash = places.dataHome + "/Trash";
    // Takes the bytes themselves, because the two files named setup.deb can be told apart only by
    // content: 'o' for the old one and 'i' for the installer.
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(trash + "/files/setup.deb", QByteArray(30000, 'o'));
    put(trash + "/info/setup.deb.trashinfo", "[Trash Info]\nPath=/old/setup.deb\nDeletionDate=2026-01-02T03:04:05\n");
    put(trash + "/files/old.txt", QByteArray(40000, 'x'));
    put(trash + "/info/old.txt.trashinfo", "[Trash Info]\nPath=/old/old.txt\nDeletionDate=2026-01-02T03:04:05\n");
    const QByteArray installerBytes(90000, 'i');
    // Creates the Downloads folder along with the file. The put() below then truncates the file
    // and fills it with the installer's own bytes.
    const QString installer = home.file("Downloads/setup.deb");
    put(installer, installerBytes);

    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())};
    FreeUpSpaceModel model(home.path(), CleanupCategory::standard(home.path(), places));
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuring(); }));
    // A file and its record make one item, so four files on disk give two.
    ASSERT_EQ(model.findings()["trash"].items.size(), 2);
    // Only old.txt is expected to be deleted, so its measured size is kept to compare with the
    // result.
    qint64 oldText = 0;
    for (const CleanupItem& item : model.findings()["trash"].items) {
        if (item.url.endsWith("/old.txt"))
            oldText = item.size;
    }
    model.setSelected({"installers", "trash"});

    // Restored after the scan: the file goes back, its record goes.
    const QString restored = home.path("setup.deb");
    // From here on the measured path names nothing. The clean-up will put the installer at that
    // very path, so comparing paths alone would take it for the measured item and delete it.
    ASSERT_TRUE(QFile::rename(trash + "/files/setup.deb", restored));
    ASSERT_TRUE(QFile::remove(trash + "/info/setup.deb.trashinfo"));

    model.cleanUp(engine);
    ASSERT_TRUE(waitUntil([&] { return model.job() && model.job()->state().isFinished() && model.result()
                                    && !model.isMeasuring(); }));
    EXPECT_EQ(model.job()->state(), Job::State::succeeded());
    EXPECT_FALSE(QFile::exists(installer));
    QFile trashed(trash + "/files/setup.deb");
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly)) << "the installer is neither in Downloads nor in the Trash";
    // That the name exists proves little, since both files carried it. The bytes show that this is
    // the installer.
    EXPECT_EQ(trashed.readAll(), installerBytes);
    EXPECT_TRUE(QFile::exists(trash + "/info/setup.deb.trashinfo"));
    EXPECT_FALSE(QFile::exists(trash + "/files/old.txt"));
    EXPECT_TRUE(QFile::exists(restored));

    const CleanupResult& result = *model.result();
    // The entry is listed under the path it had when measured. It is neither a failure nor part of
    // the deleted amount, which is why the summary needs a phrase of its own for it.
    EXPECT_EQ(result.changed, QStringList {trash + "/files/setup.deb"});
    EXPECT_EQ(result.deleted, oldText);
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(FreeUpSpacePage::summaryText(result),
        "Freed " + formatByteCount(oldText) + ", " + formatByteCount(result.trashed)
            + " moved to the Trash, 1 item changed since the scan and was left");
}

TEST(FreeUpSpaceModel, NothingChosenStillSucceedsWithAnEmptyResult)
{
    Fixture f;
    f.start();
    // Clears the categories ticked by default; no large file is chosen either.
    f.model->setSelected({});
    f.model->cleanUp(f.engine);
    f.waitForJob();
    EXPECT_EQ(f.model->job()->state(), Job::State::succeeded());
    // Equal to a fresh result: nothing deleted, nothing trashed and no failures. The job still
    // delivers it, as waitForJob() would otherwise time out.
    EXPECT_EQ(*f.model->result(), CleanupResult());
    // The test never calls refresh(), so these findings can only come from the measuring that a
    // clean-up starts when it ends.
    EXPECT_EQ(f.model->findings().size(), 5); // measured after the clean-up
}

TEST(FreeUpSpaceModel, LargeFileThatCouldNotBeMovedStaysListed)
{
    // Declared before the guard further down, so it is destroyed after it: the flag is off again
    // by the time the fixture home goes away.
    Fixture f;
    const QString stuck = f.home.file("Videos/stuck.mkv", 300000);
    const QString moved = f.home.file("Videos/moved.mkv", 200000);
    // An immutable file can be neither renamed nor deleted, which makes the move fail for this one
    // file. Setting the flag takes rights and a file system that supports it, hence the skip.
    if (!TreeFixture::setImmutable(stuck, true))
        GTEST_SKIP() << "the immutable flag is not available here";
    // Cleared however the test ends, so the temporary folder can go.
    const std::shared_ptr<void> thaw(nullptr, [stuck](void*) { TreeFixture::setImmutable(stuck, false); });
    f.start();
    f.scan();
    f.model->setSelected({});
    // The selection is a set without a fixed order, so the failing file may be tried first or
    // last. The other one has to be moved in both cases.
    f.model->setSelectedFiles({stuck, moved});
    f.model->cleanUp(f.engine);
    f.waitForJob();
    EXPECT_EQ(fileNames(f.model->largeFiles()), QStringList {"stuck.mkv"});
    // The selection is cleared even for the file that stayed. To try again, it has to be chosen
    // again.
    EXPECT_TRUE(f.model->selectedFiles().isEmpty());
    ASSERT_EQ(f.model->result()->failures.size(), 1);
    EXPECT_EQ(f.model->result()->failures[0].url, stuck);
}

TEST(FreeUpSpaceModel, CancelledCleanUpKeepsFilesThatWereNotMoved)
{
    Fixture f;
    QStringList files;
    for (int i = 0; i < 20; ++i)
        files.append(f.home.file(QStringLiteral("Videos/v%1.mkv").arg(i), 110'000 + i * 4096));
    f.start();
    f.scan();
    f.model->setSelected({});
    f.model->setSelectedFiles(QSet<QString>(files.begin(), files.end()));
    f.model->cleanUp(f.engine);
    // Asked for as soon as cleanUp() returns, so it may catch the job before its first file or
    // after several. The checks below hold for any such point.
    f.model->job()->cancel();
    f.waitForJob();
    EXPECT_EQ(f.model->job()->state(), Job::State::cancelled());
    // Listed exactly while still on disk, whatever the cancel caught.
    for (const QString& file : files) {
        bool listed = false;
        for (const DiskNode& node : *f.model->largeFiles())
            listed = listed || node.url == file;
        // Checks both directions: a file still on disk must be listed, and one that is gone must
        // not be.
        EXPECT_EQ(listed, QFile::exists(file)) << file.toStdString();
    }
    // Each file is counted once, as removed or as still listed. If three were moved before the
    // cancel, 17 must remain, which makes 20.
    EXPECT_EQ(f.model->result()->removed.size() + f.model->largeFiles()->size(), files.size());
}

TEST(FreeUpSpaceModel, RunCleanUpReportsThirdsAndPartialWorkOnCancel)
{
    TreeFixture home;
    const QString a = home.file("a/one", 4096);
    const QString b1 = home.file("b/one", 4096);
    const QString b2 = home.file("b/two", 4096);
    const QString c = home.file("c/one", 4096);
    // The folder doubles as the category's identifier and name. Its removal kind deletes outright,
    // so these files do not pass through the Trash.
    auto category = [&](const QString& folder) {
        return CleanupCategory(folder, folder, {}, {}, {home.path(folder)}, {}, {}, CleanupCategory::Removal::delete_, true);
    };
    // As a measure hands it on: only the file measured goes.
    auto measured = [](const QString& path) {
        CleanupItem item(path, 4096);
        // Without a readable identity the item is passed on with none, rather than failing here.
        if (const std::optional<EntryIdentity> identity = EntryIdentity::of(path))
            item.identity = CleanupItem::Identity {*identity, std::nullopt};
        return item;
    };
    // The second pair holds an item outside its category's folder, between b1 and b2. The cancel
    // comes before its turn, so it must leave no trace in the result.
    const FreeUpSpaceModel::WorkList work = {
        {category("a"), {measured(a)}},
        {category("b"), {measured(b1), CleanupItem(home.path("elsewhere/x"), 1), measured(b2)}},
        {category("c"), {measured(c)}},
    };
    JobContext context;
    QList<double> reported;
    // The first pair reports 1/3, about 0.333, which is just below the window. After b1 the report
    // is 4/9, about 0.444, which falls inside it and cancels with two items of the pair still to
    // go.
    context.report = [&](double f) {
        reported.append(f);
        if (f > 0.34 && f < 0.5)
            context.cancellation.cancel(); // during the second pair
    };
    std::optional<CleanupResult> finished;
    // The partial result is handed to the callback before the exception leaves. Otherwise the
    // caller would not learn what had already been removed.
    EXPECT_THROW(FreeUpSpaceModel::runCleanUp(work, context, [&](const CleanupResult& r) { finished = r; }),
        CancellationError);
    ASSERT_TRUE(finished.has_value());
    // The first pair, and what the second removed before it stopped.
    EXPECT_EQ(finished->deleted, 8192);
    EXPECT_EQ(finished->removed, (QStringList {a, b1}));
    EXPECT_TRUE(finished->failures.isEmpty());
    EXPECT_TRUE(QFile::exists(b2));
    EXPECT_TRUE(QFile::exists(c));
    // Nothing is reported once the cancel is seen.
    ASSERT_EQ(reported.size(), 2);
    EXPECT_DOUBLE_EQ(reported[0], 1.0 / 3);
    // One whole pair plus a third of the next, out of three pairs: (1 + 1/3) / 3 = 4/9.
    EXPECT_DOUBLE_EQ(reported[1], (1 + 1.0 / 3) / 3);

    // Uninterrupted: progress through thirds to 1.
    home.file("b/two", 4096);
    home.file("c/one", 4096);
    JobContext full;
    QList<double> thirds;
    full.report = [&](double f) { thirds.append(f); };
    finished.reset();
    // The items are measured afresh, because their identity has to be that of the files now on
    // disk.
    const FreeUpSpaceModel::WorkList rest = {{category("b"), {measured(b2)}}, {category("c"), {measured(c)}}};
    FreeUpSpaceModel::runCleanUp(rest, full, [&](const CleanupResult& r) { finished = r; });
    // Two pairs of one item each, so the steps are halves here: 1/2 and 2/2.
    EXPECT_EQ(thirds, (QList<double> {0.5, 1.0}));
    EXPECT_EQ(finished->deleted, 8192);
}

// A home Trash that is a link (dotfiles kept elsewhere on the same disk):
// the installers go there, and the Trash row, measured again, holds them.
TEST(FreeUpSpaceModel, ALinkedTrashReceivesTheItemsAndItsRowShowsThem)
{
    TreeFixture home;
    CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
    places.dataHome = home.path() + "/.local/share";
    ASSERT_TRUE(QDir().mkpath(places.dataHome));
    // Only the folder itself is made, without files and info. Both have to be created behind the
    // link when the first item is moved.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/dotfiles/Trash"));
    ASSERT_TRUE(QFile::link(home.path() + "/dotfiles/Trash", places.dataHome + "/Trash"));
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Moves to the Trash follow this variable, so it is set to the fixture's data home for the
    // length of this test. The struct below puts the old value back on every way out, a failed
    // ASSERT included.
    qputenv("XDG_DATA_HOME", QFile::encodeName(places.dataHome));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_DATA_HOME", value); }
    } restore {previous};
    home.file("Downloads/tool.iso", 90000);

    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())};
    FreeUpSpaceModel model(home.path(), CleanupCategory::standard(home.path(), places));
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuring(); }));
    // The linked Trash is followed and found empty, so what the row holds later came from this
    // clean-up.
    EXPECT_TRUE(model.findings()["trash"].items.isEmpty());
    model.setSelected({"installers"});
    model.cleanUp(engine);
    ASSERT_TRUE(waitUntil([&] { return model.job() && model.job()->state().isFinished() && model.result()
                                    && !model.isMeasuring(); }));
    EXPECT_EQ(model.job()->state(), Job::State::succeeded());
    EXPECT_GT(model.result()->trashed, 0);
    EXPECT_TRUE(QFile::exists(home.path() + "/dotfiles/Trash/files/tool.iso"));
    ASSERT_EQ(model.findings()["trash"].items.size(), 1);
    EXPECT_GE(model.findings()["trash"].size(), model.result()->trashed);
}

// A recording being made whose track grew past the threshold, and a track
// of it another program moved into Videos: Large files shows both as being
// recorded and lets neither be chosen, so a clean-up leaves them. A disk
// image bound over a second name is listed once, where it really is.
TEST(FreeUpSpaceModel, LargeFilesOfARecordingBeingMadeAreShownNotOffered)
{
    Fixture f;
    const QString bundle = f.home.folder("Videos/Orlentis/Recording.orrec");
    const QString track = f.home.file("Videos/Orlentis/Recording.orrec/screen.mov", 300000);
    const QString moved = f.home.file("Videos/camera.mov", 200000);
    const QString film = f.home.file("Videos/film.mkv", 150000);
    // The marks are made in a second process, which stands for the recording program and keeps
    // them while the scan runs in this one. They are static because they have to outlive the
    // function that makes them.
    orlentis::testing::Child recorder(
        [&] {
            static std::unique_ptr<WritingMark> folder;
            static std::unique_ptr<WritingMark> file;
            folder = std::make_unique<WritingMark>(bundle);
            file = std::make_unique<WritingMark>(moved);
            return QByteArray("recording");
        },
        true);
    // The answer is sent only after both marks are made, so the scan below cannot start too early.
    ASSERT_EQ(recorder.answer(), "recording");
    const QString image = f.home.file("Documents/disk.iso", 250000);
    const orlentis::testing::BindMount bound(image, f.home.path("Videos/bound.iso"));
    f.start();
    f.scan();

    // By size: 300,000, 250,000, 200,000 and 150,000. The image appears under disk.iso only, not a
    // second time as bound.iso.
    ASSERT_EQ(fileNames(f.model->largeFiles()), (QStringList {"screen.mov", "disk.iso", "camera.mov", "film.mkv"}));
    // The track counts as being recorded through the mark on the folder around it, the moved file
    // through a mark of its own.
    for (const DiskNode& node : *f.model->largeFiles())
        EXPECT_EQ(node.beingRecorded, node.url == track || node.url == moved) << node.url.toStdString();
    f.model->setSelectedFiles({track, moved, film});
    // Choosing several at once drops the two being recorded and keeps the film. Choosing a single
    // file, below, has to refuse in the same way.
    EXPECT_EQ(f.model->selectedFiles(), QSet<QString> {film});
    f.model->setFileSelected(track, true);
    EXPECT_EQ(f.model->selectedFiles(), QSet<QString> {film});
    f.model->setSelected({});
    f.model->cleanUp(f.engine);
    f.waitForJob();
    EXPECT_EQ(f.model->result()->removed, QStringList {film});
    // The sizes show that both files are still in place and whole.
    EXPECT_EQ(QFileInfo(track).size(), 300000);
    EXPECT_EQ(QFileInfo(moved).size(), 200000);
}
