// Job rows and the job list: texts and actions per state (what a job did,
// what a cancelled batch kept), failures, Cancel, "Show in Folder",
// filtering and the empty placeholder.
#include "OrlentisCore/Error.h"
#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/JobFilterModel.h"
#include "OrlentisUI/JobList.h"
#include "OrlentisUI/JobListModel.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace orlentis {

// Puts jobs into any state without running work.
class JobTestAccess {
public:
    // These call the job's setters directly, so a test needs no engine, thread or work, and
    // decides itself in which order state, progress and outputs arrive.
    static void setState(Job& job, const Job::State& state) { job.setState(state); }
    static void setProgress(Job& job, double progress) { job.setProgress(progress); }
    static void setOutputs(Job& job, const Artifacts& outputs) { job.setOutputs(outputs); }
    static void appendFailure(Job& job, const Job::ItemFailure& failure) { job.appendFailure(failure); }
};

} // namespace orlentis

using namespace orlentis;

namespace {

// Finds the parts of a row by their object names, so renaming one in JobRow leaves a null pointer
// here. The widgets stay the row's own and are read live, but the failure texts are copied on
// construction: make the view after the failures have arrived.
struct RowView {
    explicit RowView(JobRow& row)
        : action(row.findChild<QPushButton*>(QStringLiteral("action")))
        , state(row.findChild<QLabel*>(QStringLiteral("state")))
        , progress(row.findChild<QProgressBar*>(QStringLiteral("progress")))
    {
        for (QLabel* label : row.findChildren<QLabel*>(QStringLiteral("failure")))
            failures.append(label->text());
    }
    // Most rows here are never put on screen, where isVisible() would be false for everything.
    // isVisibleTo() asks whether the widget would show if its parent did, which is what the row
    // decides. A hidden button reads as an empty text.
    QString actionText() const { return action->isVisibleTo(action->parentWidget()) ? action->text() : QString(); }
    bool showsText() const { return state->isVisibleTo(state->parentWidget()); }
    bool showsBar() const { return progress->isVisibleTo(progress->parentWidget()); }
    QPushButton* action;
    QLabel* state;
    QProgressBar* progress;
    QStringList failures;
};

Artifact fileArtifact(const QString& path) { return Artifact::file(path, ArtifactKind::image); }
// Has a text but no file, so it must not be counted as a file or handed to the file manager.
Artifact textArtifact(const QString& text = QStringLiteral("hello"))
{
    return Artifact {ArtifactKind::text, std::nullopt, text, std::nullopt};
}

// Reads the palette, so it sees a colour set there. The limits leave room for different shades:
// 200, 40, 40 counts as red, while 180, 0, 0 just misses.
bool isRed(const QLabel* label)
{
    const QColor colour = label->palette().color(QPalette::WindowText);
    return colour.red() > 180 && colour.green() < 80 && colour.blue() < 80;
}

} // namespace

TEST(JobRow, ShowsTheStateLineAndActionForEachState)
{
    struct Case {
        const char* name;
        Job::State state;
        double progress;
        Artifacts outputs;
        QString text; // empty: the progress bar
        QString action; // empty: no button
    };
    // The long text shows the cut: line breaks and runs of spaces become single spaces, "Freed
    // 115.4 MB " takes 15 characters, 104 of the 200 x follow, and the ellipsis makes 120. A text
    // of only spaces counts as none and gives "0 files". For cancelled jobs the first file is
    // named and the others counted, so three files read "a.png and 2 more files".
    const Case cases[] = {
        {"queued", Job::State::queued(), 0, {}, "Waiting…", "Cancel"},
        {"running", Job::State::running(), 0.5, {}, "", "Cancel"},
        {"one file", Job::State::succeeded(), 1, {fileArtifact("/out/a.png")}, "1 file", "Show in Folder"},
        {"files counted by location", Job::State::succeeded(), 1,
            {fileArtifact("/out/a.png"), textArtifact(), fileArtifact("/out/b.png"), fileArtifact("/out/c.png")},
            "3 files", "Show in Folder"},
        // A job that made no file says what it did, and offers no folder.
        {"a textual result", Job::State::succeeded(), 1, {textArtifact()}, "hello", ""},
        {"a textual result on one line", Job::State::succeeded(), 1,
            {textArtifact("Freed\n 115.4 MB " + QString(200, 'x'))}, "Freed 115.4 MB " + QString(104, 'x') + "…", ""},
        {"an empty text", Job::State::succeeded(), 1, {textArtifact(" ")}, "0 files", ""},
        {"no outputs", Job::State::succeeded(), 1, {}, "0 files", ""},
        {"cancelled", Job::State::cancelled(), 0.3, {}, "Cancelled", ""},
        // What a cancelled batch finished stays, named and shown.
        {"cancelled after one file", Job::State::cancelled(), 0.3, {fileArtifact("/out/a.png"), textArtifact()},
            "Cancelled. a.png was finished and kept.", "Show in Folder"},
        {"cancelled after three files", Job::State::cancelled(), 0.8,
            {fileArtifact("/out/a.png"), fileArtifact("/out/b.png"), fileArtifact("/out/c.png")},
            "Cancelled. a.png and 2 more files were finished and kept.", "Show in Folder"},
        {"cancelled after two files", Job::State::cancelled(), 0.8,
            {fileArtifact("/out/a.png"), fileArtifact("/out/b.png")},
            "Cancelled. a.png and 1 more file were finished and kept.", "Show in Folder"},
        {"failed", Job::State::failed("All 2 items failed."), 1, {}, "All 2 items failed.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The job is complete before its row exists, so the row has to take everything from the
        // job when it is built. The next test covers changes that arrive later.
        Job job(QStringLiteral("Convert 2 images"), QStringLiteral("images.convert"));
        JobTestAccess::setState(job, c.state);
        JobTestAccess::setProgress(job, c.progress);
        JobTestAccess::setOutputs(job, c.outputs);
        JobRow row(&job);
        const RowView view(row);
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Convert 2 images"));
        EXPECT_EQ(view.actionText(), c.action);
        EXPECT_EQ(JobRow::stateText(job), c.text);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(view.showsBar());
            EXPECT_FALSE(view.showsText());
            // Only the running case has an empty text, and its progress is 0.5, so the bar must
            // stand at half of whatever maximum the row uses.
            EXPECT_EQ(view.progress->value(), view.progress->maximum() / 2);
        } else {
            EXPECT_FALSE(view.showsBar());
            EXPECT_EQ(view.state->text(), c.text);
            // Red is kept for failures; a cancelled job must not look like one.
            EXPECT_EQ(isRed(view.state), c.state.kind() == Job::State::Kind::failed);
        }
    }
}

TEST(JobRow, ListsItemFailuresInOrderUnderTheStateLine)
{
    Job job(QStringLiteral("Optimize 3 images"), QStringLiteral("images.optimize"));
    // The row is made first, so all that follows has to reach it through the job's change signals.
    JobRow row(&job);
    JobTestAccess::setState(job, Job::State::running());
    // b.png fails before a.png, so the expected list shows the order of arrival and not a sorted
    // one.
    JobTestAccess::appendFailure(job, {QStringLiteral("b.png"), QStringLiteral("The file is damaged.")});
    JobTestAccess::appendFailure(job, {QStringLiteral("a.png"), QStringLiteral("No space left.")});
    JobTestAccess::setOutputs(job, {fileArtifact("/out/c.png")});
    JobTestAccess::setState(job, Job::State::succeeded());

    // Made only now because the view copies the failure labels when it is built.
    const RowView view(row);
    EXPECT_EQ(view.state->text(), QStringLiteral("1 file"));
    EXPECT_EQ(view.failures, (QStringList {"b.png: The file is damaged.", "a.png: No space left."}));
    for (QLabel* label : row.findChildren<QLabel*>(QStringLiteral("failure")))
        EXPECT_TRUE(isRed(label));
    // The height of 0 lets the row take the height it needs at a width of 420.
    orlentis::testing::saveScreenshot(&row, QStringLiteral("JobRow-partial-failure"), {420, 0});
}

TEST(JobRow, ShowInFolderRevealsTheOutputFilesInOrder)
{
    Job job(QStringLiteral("Convert"), QStringLiteral("images.convert"));
    // The text between the two files has no path and must be skipped, and b.png must stay ahead of
    // a.png.
    JobTestAccess::setOutputs(job, {fileArtifact("/out/b.png"), textArtifact(), fileArtifact("/out/a.png")});
    JobTestAccess::setState(job, Job::State::succeeded());
    JobRow row(&job);
    QList<QStringList> revealed;
    // Takes the place of the real file manager, so the click only records the paths.
    row.setRevealer([&](const QStringList& files) { revealed.append(files); });
    RowView(row).action->click();
    EXPECT_EQ(revealed, (QList<QStringList> {{"/out/b.png", "/out/a.png"}}));

    // Each folder appears once, at the place of its first file: /out comes from b.png, /other
    // follows, and a.png adds nothing.
    EXPECT_EQ(containingFolders({"/out/b.png", "/other/x.png", "/out/a.png"}), (QStringList {"/out", "/other"}));
}

TEST(JobRow, ACancelledBatchNamesAndShowsWhatItFinished)
{
    // A video batch cancelled while its second file is being made: the first
    // was written and stays.
    QTemporaryDir out;
    // Declared after the folder and before the row, so the row goes first, then the engine with
    // its jobs, and the folder is removed last.
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::inFolder(out.path()), out.path()));
    Job* job = engine.submitBatch<QString>(
        QStringLiteral("Convert 3 videos to MP4"),
        QStringLiteral("video.convert-video"), {"first.mov", "second.mov", "third.mov"}, std::nullopt, 1,
        [](const QString& name) { return name; },
        [](const QString& name, const JobContext& context) -> Artifacts {
            const QString target = context.output.availablePath(name, std::nullopt, QString(), QStringLiteral("mp4"));
            // The work writes to a temporary path, and the returned path is the finished file.
            // When the inner function is left by an exception, there is no result to return as an
            // artifact.
            const QString written = context.write(target, [&context, &name](const QString& temporary) {
                QFile file(temporary);
                if (!file.open(QIODevice::WriteOnly))
                    throw FileError(QStringLiteral("Could not write"), EIO, file.errorString());
                file.write("video");
                // Every file after the first runs until cancelled.
                while (name != QStringLiteral("first.mov")) {
                    // For the second file this is the only way out of the loop, by an exception
                    // once the job is cancelled. The batch therefore cannot finish before the test
                    // clicks Cancel, however slow the machine is.
                    context.checkCancellation();
                    QThread::msleep(2);
                }
            });
            return {Artifact::file(written, ArtifactKind::video)};
        });
    JobRow row(job);
    QList<QStringList> revealed;
    row.setRevealer([&](const QStringList& files) { revealed.append(files); });
    // Waits for the first file, since cancelling any earlier could leave nothing to keep. By then
    // the job is still running, held by its second file.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !job->outputs().isEmpty(); }));
    // The same button offers Cancel now and "Show in Folder" after the job has ended.
    RowView(row).action->click(); // Cancel
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return job->state() == Job::State::cancelled(); }));

    const QString first = QDir(out.path()).filePath(QStringLiteral("first.mp4"));
    // Neither second.mp4 nor a visible leftover of its writing may remain beside the finished
    // file.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList {"first.mp4"});
    const RowView view(row);
    EXPECT_EQ(view.state->text(), QStringLiteral("Cancelled. first.mp4 was finished and kept."));
    EXPECT_FALSE(isRed(view.state));
    // Stops the test here if the button offers something else, as the click below is meant for
    // this action only.
    ASSERT_EQ(view.actionText(), QStringLiteral("Show in Folder"));
    view.action->click();
    EXPECT_EQ(revealed, (QList<QStringList> {{first}}));
    const QString shot = orlentis::testing::saveScreenshot(&row, QStringLiteral("JobRow-cancelled-batch"), {420, 0});
    EXPECT_FALSE(shot.isEmpty());
}

TEST(JobRow, CancelCancelsTheRunningJob)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    // Atomic because the work sets it on another thread while the test reads it.
    std::atomic<bool> started = false;
    Job* job = engine.submit(QStringLiteral("Long work"), QStringLiteral("video.convert-video"), std::nullopt,
        [&](const JobContext& context) {
            started = true;
            // Runs until checkCancellation() throws, so the job can end only through the click on
            // Cancel.
            for (;;) {
                context.checkCancellation();
                QThread::msleep(5);
            }
            return Artifacts {};
        });
    JobRow row(job);
    // Both are needed: the flag shows that the work has begun, and the state shows that the job
    // the row reads has caught up.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return started && job->state() == Job::State::running(); }));
    EXPECT_EQ(RowView(row).actionText(), QStringLiteral("Cancel"));
    RowView(row).action->click();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return job->state() == Job::State::cancelled(); }));
    const RowView view(row);
    EXPECT_EQ(view.state->text(), QStringLiteral("Cancelled"));
    // With no finished file there is nothing to show, so the button goes away, unlike after the
    // cancelled batch above.
    EXPECT_EQ(view.actionText(), QString());
}

TEST(JobList, ShowsTheToolsJobsNewestFirstOrThePlaceholder)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    // The lists are built while the engine is empty, so the jobs below must reach them as they are
    // submitted.
    JobList all(engine);
    JobList images(engine, QStringLiteral("images.convert"));
    JobList nobody(engine, QStringLiteral("files.free-up-space"));
    EXPECT_TRUE(all.isShowingPlaceholder());

    const auto quick = [](const JobContext&) { return Artifacts {}; };
    Job* first = engine.submit(QStringLiteral("First"), QStringLiteral("images.convert"), std::nullopt, quick);
    Job* video = engine.submit(QStringLiteral("Video"), QStringLiteral("video.convert-video"), std::nullopt, quick);
    Job* second = engine.submit(QStringLiteral("Second"), QStringLiteral("images.convert"), std::nullopt, quick);

    // Checked straight after submitting, without running events, so the lists must follow at once.
    // The order is the reverse of submission: Second, Video, First; the filtered list leaves out
    // Video and keeps the rest in that order.
    EXPECT_EQ(all.shownJobs(), (QList<Job*> {second, video, first}));
    EXPECT_EQ(images.shownJobs(), (QList<Job*> {second, first}));
    EXPECT_FALSE(images.isShowingPlaceholder());
    EXPECT_EQ(images.rows().value(0)->job(), second);
    // A tool id no job carries shows the placeholder while others have jobs.
    EXPECT_TRUE(nobody.isShowingPlaceholder());
    // Exact match only.
    EXPECT_TRUE(JobList(engine, QStringLiteral("Images.Convert")).isShowingPlaceholder());

    // Only finished jobs are cleared, so one still active would stay and keep the placeholder
    // away.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return engine.activeJobs().isEmpty(); }));
    JobRow* secondRow = images.rows().value(0);
    orlentis::testing::saveScreenshot(&all, QStringLiteral("JobList"), {480, 300});
    engine.clearFinished();
    EXPECT_TRUE(all.isShowingPlaceholder());
    EXPECT_TRUE(images.rows().isEmpty());
    orlentis::testing::processEvents(); // the engine deletes the cleared jobs
    Q_UNUSED(secondRow);
    orlentis::testing::saveScreenshot(&all, QStringLiteral("JobList-empty"), {480, 300});
}

TEST(JobListModel, RowsFollowTheEngineInPlace)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    JobListModel& model = JobListModel::of(engine);
    EXPECT_EQ(&JobListModel::of(engine), &model); // one model per engine
    // Collects the model's structural signals as text, so a test can compare their kind, rows and
    // order in one step. A reset would appear here too and fail the comparison.
    QStringList events;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        events << QStringLiteral("insert %1-%2").arg(first).arg(last);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        events << QStringLiteral("remove %1-%2").arg(first).arg(last);
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { events << QStringLiteral("reset"); });

    std::atomic<bool> release = false;
    const auto quick = [](const JobContext&) { return Artifacts {}; };
    // Keeps its job running until the test sets `release`, which gives a row that clearing must
    // leave alone.
    const auto held = [&](const JobContext&) {
        while (!release)
            QThread::msleep(2);
        return Artifacts {};
    };
    Job* first = engine.submit(QStringLiteral("First"), QStringLiteral("a"), std::nullopt, quick);
    Job* running = engine.submit(QStringLiteral("Running"), QStringLiteral("b"), std::nullopt, held);
    Job* third = engine.submit(QStringLiteral("Third"), QStringLiteral("a"), std::nullopt, quick);
    // Each new job enters at row 0 and pushes the others down, so three submissions give the same
    // event three times. The rows are now Third, Running, First.
    EXPECT_EQ(events, (QStringList {"insert 0-0", "insert 0-0", "insert 0-0"}));
    EXPECT_EQ(model.job(0), third);
    EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Running"));

    // A state change is a change of its row only.
    QList<int> changedRows;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& topLeft, const QModelIndex&) { changedRows << topLeft.row(); });
    // Waits for the two quick jobs only, in rows 0 and 2; the one in row 1 is still held.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return first->state().isFinished() && third->state().isFinished(); }));
    EXPECT_TRUE(changedRows.contains(0));
    EXPECT_TRUE(changedRows.contains(2));

    // Clearing takes out the finished rows around the running one.
    events.clear();
    engine.clearFinished();
    // Rows go from the bottom up: First leaves row 2, then Third leaves row 0. From the top down,
    // First would have moved to row 1 before its turn and the second event would read "remove
    // 1-1".
    EXPECT_EQ(events, (QStringList {"remove 2-2", "remove 0-0"}));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.job(0), running);
    // Lets the held work return; until then its job could not finish and the wait below would run
    // out.
    release = true;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return running->state().isFinished(); }));
}

TEST(JobFilterModel, KeepsAToolsJobsAndTheNewestFew)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    JobFilterModel tool(engine, QStringLiteral("a"));
    JobFilterModel newest(engine, std::nullopt, 3);
    // The limit counts after the filter. The two newest jobs overall are a "b" and an "a", so
    // limiting first would leave one row instead of two.
    JobFilterModel newestOfTool(engine, QStringLiteral("a"), 2);
    const auto quick = [](const JobContext&) { return Artifacts {}; };
    // Prepending turns the submission order a, b, a, a, b into b, a, a, b, a, so the jobs of "a"
    // stand at 1, 2 and 4.
    QList<Job*> jobs;
    for (const char* id : {"a", "b", "a", "a", "b"})
        jobs.prepend(engine.submit(QStringLiteral("Job"), QString::fromLatin1(id), std::nullopt, quick));
    // jobs: newest first, as the engine lists them.
    EXPECT_EQ(tool.jobs(), (QList<Job*> {jobs[1], jobs[2], jobs[4]}));
    EXPECT_EQ(newest.jobs(), jobs.mid(0, 3));
    EXPECT_EQ(newestOfTool.jobs(), (QList<Job*> {jobs[1], jobs[2]}));

    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return engine.activeJobs().isEmpty(); }));
    engine.clearFinished();
    EXPECT_EQ(newest.rowCount(), 0);
    Job* late = engine.submit(QStringLiteral("Late"), QStringLiteral("a"), std::nullopt, quick);
    // After clearing, the limited list must fill again from new jobs.
    EXPECT_EQ(newestOfTool.jobs(), (QList<Job*> {late}));
    // The last job is allowed to end before the engine goes.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return engine.activeJobs().isEmpty(); }));
}

TEST(JobList, RowsKeepTheirWidgetsAndFocusWhileJobsComeAndGo)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    std::atomic<bool> release = false;
    const auto held = [&](const JobContext&) {
        while (!release)
            QThread::msleep(2);
        return Artifacts {};
    };
    const auto quick = [](const JobContext&) { return Artifacts {}; };
    Job* done = engine.submit(QStringLiteral("Done"), QStringLiteral("a"), std::nullopt, quick);
    Job* running = engine.submit(QStringLiteral("Running"), QStringLiteral("a"), std::nullopt, held);
    // "Done" must have finished by now, or clearFinished() below would leave it in the list.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return done->state().isFinished(); }));

    JobList list(engine);
    list.resize(480, 400);
    list.show();
    // "Running" was submitted last, so it holds row 0. The pointer is kept to compare the widget
    // itself later, and not just its job.
    JobRow* runningRow = list.rows().value(0);
    ASSERT_NE(runningRow, nullptr);
    EXPECT_EQ(runningRow->job(), running);
    auto* cancel = RowView(*runningRow).action;
    // The focus stands for a user about to press Cancel; rebuilding the row would lose it.
    cancel->setFocus();
    orlentis::testing::processEvents();

    // The new job enters above "Running" and "Done" leaves below it, so the row has to survive
    // both an insertion and a removal.
    Job* newer = engine.submit(QStringLiteral("Newer"), QStringLiteral("a"), std::nullopt, quick);
    engine.clearFinished(); // "Done" goes; "Newer" may have finished too
    orlentis::testing::processEvents();
    EXPECT_TRUE(list.rows().contains(runningRow)); // the same widget, not a new one
    EXPECT_EQ(runningRow->job(), running);
    EXPECT_FALSE(list.shownJobs().contains(done));
    // focusWidget() gives the list's own focus child, so the check does not depend on the window
    // being the active one.
    EXPECT_EQ(list.focusWidget(), cancel);
    Q_UNUSED(newer);
    release = true;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return running->state().isFinished(); }));
}
