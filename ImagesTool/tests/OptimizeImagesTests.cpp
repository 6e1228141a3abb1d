// The Optimize Images page: queue order, texts, destination, and a run with
// its per-file rows and the saved total.
#include "ImagesTool/OptimizeImagesTool.h"
#include "ImagesTool/OptimizeImagesView.h"
#include "ImageFixtures.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/FifoWatchdog.h"
#include "testsupport/TestSupport.h"

#include <QAccessible>
#include <QFileInfo>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using orlentis::testing::waitUntil;

// Googletest builds a new fixture for each test, so no test sees another's files or policy. The
// directory is declared before the engine and therefore destroyed after it, so the folder outlasts
// the engine that works in it.
class OptimizeImagesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), QString())};
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // Runs before each test body and replaces the policy the engine was built with, so that the
    // second argument is a path inside the temporary directory. Outputs still go next to their
    // inputs.
    void SetUp() override { engine.setOutputPolicy(OutputPolicy(OutputPolicy::Destination::nextToInput(), path("fallback"))); }
};

// Strips the folders and keeps order and repeats, so a duplicate that survives a merge shows up as
// a mismatch.
QStringList names(const QStringList& paths)
{
    QStringList result;
    for (const QString& p : paths)
        result << QFileInfo(p).fileName();
    return result;
}

TEST_F(OptimizeImagesTest, DropMergeSortsByNameAndDropsDuplicates)
{
    struct Case {
        QStringList initial;
        QStringList dropped;
        QStringList expected;
    };
    // The expected order is by character value, not by natural or case-blind sorting: "Z" comes
    // before "a", and IMG_10 before IMG_2 because "1" is below "2". In the last case both
    // spellings of the accented name come after "f", although the decomposed one starts with a
    // plain "e": compared composed, U+00E9 is above the U+0066 of "f". Both spellings stay in the
    // queue, since they are different paths.
    const std::vector<Case> cases {
        {{}, {"/p/b.png", "/p/A.png", "/p/a.png"}, {"A.png", "a.png", "b.png"}},
        {{"/p/a.png"}, {"/p/a.png"}, {"a.png"}},
        {{}, {"/p/IMG_2.jpg", "/p/IMG_10.jpg"}, {"IMG_10.jpg", "IMG_2.jpg"}},
        {{}, {"/p/a.png", "/p/Z.png"}, {"Z.png", "a.png"}},
        // unsorted initial files with a duplicate are tidied by the first drop
        {{"/p/c.png", "/p/a.png", "/p/c.png"}, {"/p/b.png"}, {"a.png", "b.png", "c.png"}},
        // canonically equivalent names sort as the same name
        {{}, {QString::fromUtf8("/p/e\u0301.png"), "/p/f.png", QString::fromUtf8("/p/\u00e9.png")},
            {"f.png", QString::fromUtf8("e\u0301.png"), QString::fromUtf8("\u00e9.png")}},
    };
    for (const Case& c : cases) {
        // A new model for each case, so nothing queued by one case reaches the next.
        OptimizeImagesModel model(engine, c.initial);
        model.dropMerge(c.dropped);
        EXPECT_EQ(names(model.files()), c.expected);
    }
}

TEST_F(OptimizeImagesTest, QueueAndSettingsTexts)
{
    // One model serves the whole test, so each expectation depends on the calls before it.
    OptimizeImagesModel model(engine, {"/p/a.png"});
    EXPECT_EQ(model.headerText(), "1 image ready");
    EXPECT_EQ(model.optimizeButtonTitle(), "Optimize Image");
    model.dropMerge({"/p/b.png"});
    EXPECT_EQ(model.headerText(), "2 images ready");
    EXPECT_EQ(model.optimizeButtonTitle(), "Optimize 2 Images");
    // An empty queue takes the plural form with a zero and must not be startable.
    model.clear();
    EXPECT_EQ(model.optimizeButtonTitle(), "Optimize 0 Images");
    EXPECT_FALSE(model.canOptimize());

    // No setter has been called yet, so these lines pin the starting settings: a quality of 82%
    // that has a label even while the lossless mode hides it.
    EXPECT_EQ(model.qualityLabel(), "JPEG quality: 82%");
    EXPECT_FALSE(model.isQualityVisible());
    EXPECT_EQ(model.modeNote(), "PNG compression and JPEG metadata cleanup without changing image pixels.");
    model.setMode(ImageOptimization::Mode::smallerJPEG);
    model.setQuality(0.67);
    EXPECT_TRUE(model.isQualityVisible());
    EXPECT_EQ(model.qualityLabel(), "JPEG quality: 67%");
    EXPECT_EQ(model.modeNote(), "JPEGs are re-encoded and may lose detail. PNGs stay lossless.");
    // Going back to lossless must not discard the chosen quality, so that a return to smaller
    // JPEGs finds 0.67 again and not the initial value.
    model.setMode(ImageOptimization::Mode::lossless);
    EXPECT_EQ(model.settings().quality, 0.67);
}

TEST_F(OptimizeImagesTest, SavingText)
{
    // Each row holds the original size, the optimized size and the text. The rows around 0.1% pin
    // the rounding: 1 byte of 2001 is 0.04998%, which would round to 0.0 and so reads as less than
    // 0.1, while 1 of 1000 is exactly 0.1%. A file that grew reads the same as one that kept its
    // size, with no negative saving.
    const std::vector<std::tuple<qint64, qint64, QString>> cases {
        {1000000, 750000, QString::fromUtf8("\u221225.0%")},
        {3, 2, QString::fromUtf8("\u221233.3%")},
        // 1 KB of 20 MB: saved, though too little for one decimal.
        {20000000, 19999000, QString::fromUtf8("\u2212<0.1%")},
        {2001, 2000, QString::fromUtf8("\u2212<0.1%")},
        {1000, 999, QString::fromUtf8("\u22120.1%")},
        {5000, 5000, "No size reduction"},
        {5000, 6000, "No size reduction"},
    };
    for (const auto& [original, optimized, text] : cases) {
        ImageOptimization::Result result {Artifact::file("/p/x.png", ArtifactKind::image), original, optimized};
        EXPECT_EQ(OptimizeImagesModel::savingText(result), orlentis::testing::shownNumbers(text));
    }
    // With the user's decimal separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 544000 of 1000000 bytes are saved, 54.4%, written with the decimal comma of the German
    // default set above. The text is compared literally here, without shownNumbers().
    EXPECT_EQ(OptimizeImagesModel::savingText({Artifact::file("/p/x.png", ArtifactKind::image), 1000000, 456000}),
        QString::fromUtf8("\u221254,4%"));
    EXPECT_EQ(OptimizeImagesModel::savingText({Artifact::file("/p/x.png", ArtifactKind::image), 20000000, 19999000}),
        QString::fromUtf8("\u2212<0,1%"));
    // The default locale belongs to the whole process, so later tests would otherwise inherit the
    // comma. The checks above are EXPECTs, which do not leave the test early, so a mismatch still
    // gets here.
    QLocale::setDefault(QLocale::system());
}

// The JPEG quality slider is named, says the percent its label shows, and
// a key moves it by one percent, Page Up by ten.
TEST_F(OptimizeImagesTest, TheQualitySliderStepsByAShownPercentAndSaysIt)
{
    OptimizeImagesView view(engine, {});
    // The slider matters in this mode; lossless hides the quality.
    view.model().setMode(ImageOptimization::Mode::smallerJPEG);
    view.model().setQuality(0.85);
    // Takes the first slider found among the view's children, so a second slider on the page would
    // need a name to look it up by.
    auto* slider = view.findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "JPEG quality");
    EXPECT_EQ(accessible->text(QAccessible::Value), "85%");
    // One key press takes 85 to 84. The label is read from the model and the value from the
    // accessible interface, so the two checks show that the change reached both.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(view.model().qualityLabel(), "JPEG quality: 84%");
    EXPECT_EQ(accessible->text(QAccessible::Value), "84%");
    // Continues from 84, so a page step of ten gives 94.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(view.model().qualityLabel(), "JPEG quality: 94%");
    ASSERT_NE(accessible->valueInterface(), nullptr);
    // The numeric value is in percent, 94, while the model's quality is a fraction.
    EXPECT_EQ(accessible->valueInterface()->currentValue().toDouble(), 94);
}

// The row never claims the originals' folder while the settings send every
// file to one folder.
TEST_F(OptimizeImagesTest, DestinationRowNamesTheFolderInForce)
{
    OptimizeImagesView view(engine, {});
    // SetUp's policy places outputs next to their inputs and the page has no folder of its own
    // yet, so there is nothing to reset.
    EXPECT_EQ(view.destinationText(), "Same folder as originals");
    EXPECT_FALSE(view.resetButton()->isVisibleTo(&view));

    // The engine's policy changes after the view was built, and the row must follow without any
    // call on the view.
    engine.setOutputPolicy(OutputPolicy(OutputPolicy::Destination::inFolder("/home/me/Converted Files"), path("fallback")));
    EXPECT_EQ(view.destinationText(), "/home/me/Converted Files");

    QDir(dir.path()).mkpath("My Copies");
    // Answers with a path at once, so that chooseFolder() needs no user to pick one.
    view.setFolderChooser([&](QWidget*) { return std::optional<QString>(path("My Copies")); });
    view.chooseFolder();
    EXPECT_EQ(view.destinationText(), path("My Copies"));
    EXPECT_TRUE(view.resetButton()->isVisibleTo(&view));
    // Reset drops the page's own choice and nothing else: the row goes back to the engine's
    // current folder, not to the originals' folder it showed at the start.
    view.resetButton()->click();
    EXPECT_EQ(view.destinationText(), "/home/me/Converted Files");
}

TEST_F(OptimizeImagesTest, RunShowsPerFileRowsAndTheSavedTotal)
{
    const QString a = orlentis::testing::writeTestImage(path("a.png"), 300, 200);
    const QString b = orlentis::testing::writeTestImage(path("b.png"), 200, 200);
    const QString broken = orlentis::testing::writeBrokenImage(path("c.png"));
    OptimizeImagesView view(engine, {b, broken, a});
    QStringList revealed;
    view.setRevealer([&](const QStringList& files) { revealed = files; });
    // Adds no file, but the merge puts the initial b, c, a into name order, which the row checks
    // below rely on.
    view.model().dropMerge({});
    orlentis::testing::saveScreenshot(&view, "optimize-images-queued", QSize(720, 760));

    view.optimizeButton()->click();
    // The job must exist as soon as the click returns, before any events are processed.
    Job* job = view.model().job();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->title(), "Optimize 3 images");
    // Starting moves the files out of the queue and into the run, and the form stays disabled
    // until the job is done.
    EXPECT_TRUE(view.model().files().isEmpty());
    EXPECT_FALSE(view.form()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }, 30000));
    // The job can be finished before the view has heard of it, so pending events are handled
    // before the widgets are read.
    orlentis::testing::processEvents(50);

    // One unreadable file does not fail the job; its reason appears in its own row instead.
    EXPECT_EQ(job->state(), Job::State::succeeded());
    EXPECT_TRUE(view.form()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.progressBar()->isVisibleTo(&view));

    // Each row has three texts: the file name, then the two sizes joined by an arrow or the reason
    // for a failure, then the saving, which is empty for a failed file.
    const QList<QStringList> rows = view.resultRowTexts();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][0], "a.png");
    EXPECT_EQ(rows[2][0], "c.png");
    EXPECT_TRUE(rows[0][1].contains(QString::fromUtf8(" \u2192 "))) << rows[0][1].toStdString();
    EXPECT_TRUE(rows[0][2].startsWith(QString::fromUtf8("\u2212"))) << rows[0][2].toStdString();
    EXPECT_FALSE(rows[2][1].isEmpty());
    EXPECT_TRUE(rows[2][2].isEmpty());

    // Adds up the completed results alone, so the broken file contributes nothing. The sum must be
    // above zero because the fixture stores its PNGs uncompressed, which leaves room to shrink
    // them.
    qint64 saved = 0;
    for (const auto& result : view.model().completedResults())
        saved += result.originalBytes - result.optimizedBytes;
    EXPECT_EQ(view.model().completedResults().size(), 2);
    EXPECT_GT(saved, 0);
    EXPECT_EQ(view.resultsHeaderText(), formatByteCount(saved) + " saved");
    // The output sits beside its original under a suffixed name.
    EXPECT_TRUE(QFileInfo::exists(path("a (optimized).png")));
    orlentis::testing::saveScreenshot(&view, "optimize-images-after-run", QSize(720, 900));
}

TEST_F(OptimizeImagesTest, ASecondRunAfterChangingTheModeShowsOnlyItsOwnRows)
{
    // A lossless run, a change of mode, two more files and a second run: the
    // first run's rows must never be shown again once its items are gone.
    const QStringList first = {orlentis::testing::writeTestImage(path("a.png"), 160, 120),
        orlentis::testing::writeTestImage(path("b.png"), 120, 90), orlentis::testing::writeTestImage(path("c.jpg"), 160, 120),
        orlentis::testing::writeTestImage(path("d.jpg"), 120, 90)};
    OptimizeImagesView view(engine, first);
    view.resize(720, 900);
    view.show();
    view.optimizeButton()->click();
    Job* job = view.model().job();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }, 30000));
    orlentis::testing::processEvents(20);
    // All four rows must be present first, or the later check that they are gone would prove
    // nothing.
    ASSERT_EQ(view.resultRowTexts().size(), 4);

    view.model().setMode(ImageOptimization::Mode::smallerJPEG);
    view.model().dropMerge({orlentis::testing::writeTestImage(path("e.jpg"), 160, 120),
        orlentis::testing::writeTestImage(path("f.png"), 120, 90)});
    view.optimizeButton()->click();
    Job* second = view.model().job();
    // A different address shows that the second click made a job of its own and did not hand back
    // the finished one.
    ASSERT_NE(second, job);
    // The old items go; every row refresh from here on reads the new ones.
    orlentis::testing::processEvents(20);
    ASSERT_TRUE(waitUntil([&] { return second->state().isFinished(); }, 30000));
    orlentis::testing::processEvents(20);
    const QList<QStringList> rows = view.resultRowTexts();
    // Two rows and not six: the four of the lossless run are gone.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0], "e.jpg");
    EXPECT_EQ(rows[1][0], "f.png");
    // The arrow is expected for f.png as well, since PNGs are still optimized, losslessly, in the
    // JPEG mode.
    for (const QStringList& row : rows)
        EXPECT_TRUE(row[1].contains(QString::fromUtf8(" \u2192 "))) << row[1].toStdString();
    EXPECT_EQ(view.model().completedResults().size(), 2);
}

TEST_F(OptimizeImagesTest, ItemsNeverStartedReadCancelledOnceTheJobIs)
{
    QStringList files;
    // Six files give the queue more work than should have begun by the time the cancel below takes
    // effect.
    for (int i = 0; i < 6; ++i)
        files << orlentis::testing::writeTestImage(path(QString("f%1.png").arg(i)), 600, 400);
    OptimizeImagesModel model(engine, files);
    Job* job = model.optimize();
    // Cancels right after starting, with no events processed in between, so that most items have
    // not begun.
    model.cancel();
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }, 30000));
    orlentis::testing::processEvents(50);
    EXPECT_EQ(job->state(), Job::State::cancelled());
    int waiting = 0;
    for (OptimizationItem* item : model.results()) {
        // A skipped item keeps its own Waiting state even after the job has ended, so the word
        // "Cancelled" has to come from the job's state. It must not be styled as an error either.
        if (std::holds_alternative<OptimizationItem::Waiting>(item->state())) {
            ++waiting;
            EXPECT_EQ(model.statusText(*item), "Cancelled");
            EXPECT_FALSE(model.isStatusError(*item));
        }
    }
    // Leaves room for at most two of the six to have begun before the cancel was noticed. It also
    // keeps the loop above from passing without having checked an item.
    EXPECT_GE(waiting, 4);
}

TEST_F(OptimizeImagesTest, AFifoAmongTheFilesFailsAtOnceWithItsReason)
{
    // Opening a FIFO waits for a writer that never comes.
    const QString fifo = path("pipe.png");
    ASSERT_TRUE(orlentis::testing::plantFifo(fifo));
    const QString real = orlentis::testing::writeTestImage(path("real.png"), 300, 200);
    // Created before the run starts so that it covers all of it; the last line of the test asks
    // whether it had to step in.
    orlentis::testing::FifoWatchdog watchdog({fifo});
    OptimizeImagesModel model(engine, {fifo, real});
    Job* job = model.optimize();
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }, 30000));
    orlentis::testing::processEvents(50);
    EXPECT_EQ(job->state(), Job::State::succeeded());
    // The FIFO is the single failure, and the real picture queued behind it still completes.
    ASSERT_EQ(job->failures().size(), 1);
    EXPECT_EQ(job->failures().first().message, "\u201Cpipe.png\u201D is not a regular file.");
    EXPECT_EQ(model.completedResults().size(), 1);
    EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
}

} // namespace
} // namespace orlentis
