// Job rows and the job list: texts and actions per state, failures, Cancel,
// "Show in Folder", filtering and the empty placeholder.
#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/JobList.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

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
    static void setState(Job& job, const Job::State& state) { job.setState(state); }
    static void setProgress(Job& job, double progress) { job.setProgress(progress); }
    static void setOutputs(Job& job, const Artifacts& outputs) { job.setOutputs(outputs); }
    static void appendFailure(Job& job, const Job::ItemFailure& failure) { job.appendFailure(failure); }
};

} // namespace orlentis

using namespace orlentis;

namespace {

struct RowView {
    explicit RowView(JobRow& row)
        : action(row.findChild<QPushButton*>(QStringLiteral("action")))
        , state(row.findChild<QLabel*>(QStringLiteral("state")))
        , progress(row.findChild<QProgressBar*>(QStringLiteral("progress")))
    {
        for (QLabel* label : row.findChildren<QLabel*>(QStringLiteral("failure")))
            failures.append(label->text());
    }
    QString actionText() const { return action->isVisibleTo(action->parentWidget()) ? action->text() : QString(); }
    bool showsText() const { return state->isVisibleTo(state->parentWidget()); }
    bool showsBar() const { return progress->isVisibleTo(progress->parentWidget()); }
    QPushButton* action;
    QLabel* state;
    QProgressBar* progress;
    QStringList failures;
};

Artifact fileArtifact(const QString& path) { return Artifact::file(path, ArtifactKind::image); }
Artifact textArtifact() { return Artifact {ArtifactKind::text, std::nullopt, QStringLiteral("hello"), std::nullopt}; }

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
        QString text;   // empty: the progress bar
        QString action; // empty: no button
    };
    const Case cases[] = {
        {"queued", Job::State::queued(), 0, {}, "Waiting…", "Cancel"},
        {"running", Job::State::running(), 0.5, {}, "", "Cancel"},
        {"one file", Job::State::succeeded(), 1, {fileArtifact("/out/a.png")}, "1 file", "Show in Folder"},
        {"files counted by location", Job::State::succeeded(), 1,
            {fileArtifact("/out/a.png"), textArtifact(), fileArtifact("/out/b.png"), fileArtifact("/out/c.png")},
            "3 files", "Show in Folder"},
        {"outputs without files", Job::State::succeeded(), 1, {textArtifact()}, "0 files", "Show in Folder"},
        {"no outputs", Job::State::succeeded(), 1, {}, "0 files", ""},
        {"cancelled", Job::State::cancelled(), 0.3, {fileArtifact("/out/a.png")}, "Cancelled", ""},
        {"failed", Job::State::failed("All 2 items failed."), 1, {}, "All 2 items failed.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
            EXPECT_EQ(view.progress->value(), view.progress->maximum() / 2);
        } else {
            EXPECT_FALSE(view.showsBar());
            EXPECT_EQ(view.state->text(), c.text);
            EXPECT_EQ(isRed(view.state), c.state.kind() == Job::State::Kind::failed);
        }
    }
}

TEST(JobRow, ListsItemFailuresInOrderUnderTheStateLine)
{
    Job job(QStringLiteral("Optimize 3 images"), QStringLiteral("images.optimize"));
    JobRow row(&job);
    JobTestAccess::setState(job, Job::State::running());
    JobTestAccess::appendFailure(job, {QStringLiteral("b.png"), QStringLiteral("The file is damaged.")});
    JobTestAccess::appendFailure(job, {QStringLiteral("a.png"), QStringLiteral("No space left.")});
    JobTestAccess::setOutputs(job, {fileArtifact("/out/c.png")});
    JobTestAccess::setState(job, Job::State::succeeded());

    const RowView view(row);
    EXPECT_EQ(view.state->text(), QStringLiteral("1 file"));
    EXPECT_EQ(view.failures, (QStringList {"b.png: The file is damaged.", "a.png: No space left."}));
    for (QLabel* label : row.findChildren<QLabel*>(QStringLiteral("failure")))
        EXPECT_TRUE(isRed(label));
    orlentis::testing::saveScreenshot(&row, QStringLiteral("JobRow-partial-failure"), {420, 0});
}

TEST(JobRow, ShowInFolderRevealsTheOutputFilesInOrder)
{
    Job job(QStringLiteral("Convert"), QStringLiteral("images.convert"));
    JobTestAccess::setOutputs(job, {fileArtifact("/out/b.png"), textArtifact(), fileArtifact("/out/a.png")});
    JobTestAccess::setState(job, Job::State::succeeded());
    JobRow row(&job);
    QList<QStringList> revealed;
    row.setRevealer([&](const QStringList& files) { revealed.append(files); });
    RowView(row).action->click();
    EXPECT_EQ(revealed, (QList<QStringList> {{"/out/b.png", "/out/a.png"}}));

    EXPECT_EQ(containingFolders({"/out/b.png", "/other/x.png", "/out/a.png"}), (QStringList {"/out", "/other"}));
}

TEST(JobRow, CancelCancelsTheRunningJob)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    std::atomic<bool> started = false;
    Job* job = engine.submit(QStringLiteral("Long work"), QStringLiteral("video.convert-video"), std::nullopt,
        [&](const JobContext& context) {
            started = true;
            for (;;) {
                context.checkCancellation();
                QThread::msleep(5);
            }
            return Artifacts {};
        });
    JobRow row(job);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return started && job->state() == Job::State::running(); }));
    EXPECT_EQ(RowView(row).actionText(), QStringLiteral("Cancel"));
    RowView(row).action->click();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return job->state() == Job::State::cancelled(); }));
    const RowView view(row);
    EXPECT_EQ(view.state->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(view.actionText(), QString());
}

TEST(JobList, ShowsTheToolsJobsNewestFirstOrThePlaceholder)
{
    QTemporaryDir out;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), out.path()));
    JobList all(engine);
    JobList images(engine, QStringLiteral("images.convert"));
    JobList nobody(engine, QStringLiteral("files.free-up-space"));
    EXPECT_TRUE(all.isShowingPlaceholder());

    const auto quick = [](const JobContext&) { return Artifacts {}; };
    Job* first = engine.submit(QStringLiteral("First"), QStringLiteral("images.convert"), std::nullopt, quick);
    Job* video = engine.submit(QStringLiteral("Video"), QStringLiteral("video.convert-video"), std::nullopt, quick);
    Job* second = engine.submit(QStringLiteral("Second"), QStringLiteral("images.convert"), std::nullopt, quick);

    EXPECT_EQ(all.shownJobs(), (QList<Job*> {second, video, first}));
    EXPECT_EQ(images.shownJobs(), (QList<Job*> {second, first}));
    EXPECT_FALSE(images.isShowingPlaceholder());
    EXPECT_EQ(images.rows().value(0)->job(), second);
    // A tool id no job carries shows the placeholder while others have jobs.
    EXPECT_TRUE(nobody.isShowingPlaceholder());
    // Exact match only.
    EXPECT_TRUE(JobList(engine, QStringLiteral("Images.Convert")).isShowingPlaceholder());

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
