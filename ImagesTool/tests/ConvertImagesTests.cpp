// The Convert Images page: queue rules, form texts, the submitted batch and
// its files on disk.
#include "ImagesTool/ConvertImagesTool.h"
#include "ImagesTool/ConvertImagesView.h"
#include "ImageQueueView.h"
#include "ImageFixtures.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/JobList.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/FifoWatchdog.h"
#include "testsupport/TestSupport.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using orlentis::testing::waitUntil;

// Members are destroyed in reverse order, so the engine goes before the temporary folder its jobs
// write to is removed. SetUp() replaces the output policy before each test with one whose second
// path lies inside that folder.
class ConvertImagesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), QString())};
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    void SetUp() override { engine.setOutputPolicy(OutputPolicy(OutputPolicy::Destination::nextToInput(), path("fallback"))); }
};

// The paths under /p do not exist: queueing and wording are expected to work from the strings
// alone.
TEST_F(ConvertImagesTest, QueueTextsAndButton)
{
    struct Case {
        QStringList files;
        QString header;
        QString button;
        bool enabled;
    };
    // Zero and one are the special cases. An empty queue still has a number in the header, but the
    // button drops it and is disabled; one file takes the singular in both texts.
    const std::vector<Case> cases {
        {{}, "0 images ready", "Convert Images", false},
        {{"/p/a.png"}, "1 image ready", "Convert 1 Image", true},
        {{"/p/a.png", "/p/b.png"}, "2 images ready", "Convert 2 Images", true},
    };
    for (const Case& c : cases) {
        ConvertImagesView view(engine, c.files);
        EXPECT_EQ(view.model().headerText(), c.header);
        EXPECT_EQ(view.convertButton()->text(), c.button);
        EXPECT_EQ(view.convertButton()->isEnabled(), c.enabled);
        // The view is never shown, so isVisible() would be false in every case. isVisibleTo() asks
        // whether the queue would appear if its parent did.
        EXPECT_EQ(view.queue()->isVisibleTo(&view), !c.files.isEmpty());
    }
}

TEST_F(ConvertImagesTest, DeliveredFilesAppendOnlyNewOnes)
{
    // Initial files are taken as they are, duplicates included.
    ConvertImagesModel model(engine, {"/p/b.png", "/p/b.png"});
    // New files are compared with the queue as it was before the delivery, not with each other.
    // Here b is already queued and is skipped, while both copies of a pass, giving b, b, a, c, a.
    model.addFiles({"/p/a.png", "/p/b.png", "/p/c.png", "/p/a.png"});
    EXPECT_EQ(model.files(), QStringList({"/p/b.png", "/p/b.png", "/p/a.png", "/p/c.png", "/p/a.png"}));
    // Removal goes by path, so one call takes out both copies of b.
    model.removeFile("/p/b.png");
    EXPECT_EQ(model.files(), QStringList({"/p/a.png", "/p/c.png", "/p/a.png"}));
    model.clear();
    EXPECT_TRUE(model.files().isEmpty());
}

// 0.999 must stay at 99 and not round up to 100. 0.57 guards the other side: in doubles, 0.57 *
// 100 comes out just below 57, so cutting off the bare product would show 56.
TEST_F(ConvertImagesTest, QualityLabelTruncates)
{
    ConvertImagesModel model(engine, {});
    EXPECT_EQ(model.qualityLabel(), "Quality 85%");
    for (const auto& [quality, label] : std::vector<std::pair<double, QString>> {
             {0.999, "Quality 99%"}, {0.3, "Quality 30%"}, {0.57, "Quality 57%"}, {1.0, "Quality 100%"}}) {
        model.setQuality(quality);
        EXPECT_EQ(model.qualityLabel(), label) << quality;
    }
}

// The quality slider is continuous to the mouse, but a key moves it by the
// whole percent its label shows, Page Down by ten, and a screen reader
// hears that percent.
TEST_F(ConvertImagesTest, TheQualitySliderStepsByAShownPercentAndSaysIt)
{
    // The quality is set on the model and then read from the slider, so this also checks that the
    // slider follows the model. Left takes 85 to 84, then Page Down takes 84 to 74.
    ConvertImagesView view(engine, {});
    view.model().setQuality(0.85);
    QSlider* slider = view.qualitySlider();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "85%");
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(view.qualityLabel()->text(), "Quality 84%");
    EXPECT_EQ(accessible->text(QAccessible::Value), "84%");
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(view.qualityLabel()->text(), "Quality 74%");
    ASSERT_NE(accessible->valueInterface(), nullptr);
    // The numeric value offered to a screen reader has to be the whole percent too, not the
    // slider's own finer position.
    EXPECT_EQ(accessible->valueInterface()->currentValue().toDouble(), 74);
}

// The quality is set once, before the loop goes through every format. Lossless formats hide the
// label but must leave the stored 0.6 alone, so it is back when a lossy format is picked again.
TEST_F(ConvertImagesTest, QualityOnlyForLossyFormatsAndKept)
{
    ConvertImagesView view(engine, {});
    view.model().setQuality(0.6);
    for (ImageConversion::Format format : ImageConversion::allFormats()) {
        view.model().setFormat(format);
        EXPECT_EQ(view.qualityLabel()->isVisibleTo(&view), isLossy(format)) << title(format).toStdString();
    }
    view.model().setFormat(ImageConversion::Format::webp);
    EXPECT_EQ(view.model().conversion().quality, 0.6);
    EXPECT_EQ(view.qualityLabel()->text(), "Quality 60%");
}

TEST_F(ConvertImagesTest, JobCarriesSizeLimitOnlyWhileResizing)
{
    ConvertImagesModel model(engine, {"/p/a.png"});
    model.setMaxPixelSize(1024);
    // The pixel size is remembered while Resize is off, but it does not reach the job.
    EXPECT_EQ(model.jobSettings().maxPixelSize, std::nullopt);
    model.setResize(true);
    EXPECT_EQ(model.jobSettings().maxPixelSize, 1024);
    // The limit is added to the settings made for the job. The form's own conversion stays without
    // one, so switching Resize off again has nothing to undo.
    EXPECT_EQ(model.conversion().maxPixelSize, std::nullopt);
    EXPECT_EQ(model.jobTitle(), "Convert 1 images to JPEG");
    EXPECT_EQ(model.maxPixelSizeLabel(), "Longest edge: 1024 px");
}

// Under Arabic (Egypt) every number of the page, and of the finished job's
// row, in the locale's own digits: the English texts digit for digit.
TEST_F(ConvertImagesTest, EveryNumberOfThePageInTheLocalesDigits)
{
    // Each call builds a new view, so every text is formed under the locale in force at that
    // moment and none is left over from the previous one.
    const auto texts = [this] {
        ConvertImagesView view(engine, {"/p/a.png", "/p/b.png", "/p/c.png"});
        view.model().setResize(true);
        view.model().setMaxPixelSize(2048);
        // The outputs need not exist on disk, because just their number is shown.
        const Artifacts outputs {Artifact::file("/p/a.jpg", ArtifactKind::image), Artifact::file("/p/b.jpg", ArtifactKind::image)};
        return QStringList {view.model().headerText(), view.convertButton()->text(), view.qualityLabel()->text(),
            view.model().maxPixelSizeLabel(), view.model().jobTitle(), JobRow::fileCountText(outputs)};
    };
    QStringList english;
    {
        // The inner scope ends the English locale before the Arabic one is set up below.
        const orlentis::testing::ShownLocale shown(QLocale(QLocale::English, QLocale::UnitedStates));
        english = texts();
    }
    // The English texts are pinned first. Without this, a text that had lost its number would
    // still match its Arabic counterpart in the loop.
    EXPECT_EQ(english, (QStringList {"3 images ready", "Convert 3 Images", "Quality 85%", "Longest edge: 2048 px", "Convert 3 images to JPEG", "2 files"}));
    const orlentis::testing::ShownLocale shown(orlentis::testing::arabicLocale());
    const QStringList arabic = texts();
    ASSERT_EQ(arabic.size(), english.size());
    for (qsizetype i = 0; i < arabic.size(); ++i)
        EXPECT_EQ(arabic[i], orlentis::testing::shownNumbers(english[i]));
    // One text is spelled out by hand, so the test does not rest on the helper alone. The digits
    // stand between a left-to-right isolate (U+2066) and its end mark (U+2069), with the percent
    // sign outside.
    EXPECT_EQ(arabic[2], QString::fromUtf8("Quality ") + QChar(0x2066) + QString::fromUtf8("٨٥") + QChar(0x2069) + "%");
}

TEST_F(ConvertImagesTest, ConvertWritesNextToOriginalsUnderFreeNames)
{
    const QString a = orlentis::testing::writeTestImage(path("a.png"), 400, 200);
    const QString b = orlentis::testing::writeTestImage(path("b.png"));
    orlentis::testing::writeTestImage(path("a.jpg")); // the name the first output wants is taken
    ConvertImagesView view(engine, {a, b});
    view.model().setResize(true);
    view.model().setMaxPixelSize(100);
    orlentis::testing::saveScreenshot(&view, "convert-images-queued", QSize(720, 720));

    view.convertButton()->click();
    // The queue is emptied by the click itself, before the job has been waited for.
    EXPECT_TRUE(view.model().files().isEmpty());
    ASSERT_EQ(engine.jobs().size(), 1);
    Job* job = engine.jobs().first();
    EXPECT_EQ(job->title(), "Convert 2 images to JPEG");
    EXPECT_EQ(job->toolID(), "images.convert");
    ASSERT_TRUE(waitUntil([job] { return job->state().isFinished(); }, 30000));
    ASSERT_EQ(job->state(), Job::State::succeeded()) << job->state().message().toStdString();

    QStringList written;
    for (const Artifact& artifact : job->outputs())
        written << QFileInfo(*artifact.url).fileName();
    // Sorted because the test makes no claim about the order in which outputs are reported.
    written.sort();
    EXPECT_EQ(written, QStringList({"a (1).jpg", "b.jpg"}));
    QImageReader reader(path("a (1).jpg"));
    // The longest edge goes from 400 to 100, a quarter, so the height of 200 becomes 50.
    EXPECT_EQ(reader.size(), QSize(100, 50));
    EXPECT_EQ(JobRow::stateText(*job), "2 files");
    ASSERT_EQ(view.jobList()->shownJobs(), QList<Job*> {job});
    orlentis::testing::saveScreenshot(&view, "convert-images-after-run", QSize(720, 720));
}

TEST_F(ConvertImagesTest, AFolderWithNamesThatAreNotTextConvertsTheOthersAndTouchesNothingElse)
{
    using orlentis::testing::entryNamesIn;
    using orlentis::testing::notTextName;
    const QString folder = path("archive");
    ASSERT_TRUE(QDir().mkdir(folder));
    orlentis::testing::writeTestImage(folder + "/a.png");
    // Beside it, a picture named by bytes that are not UTF-8, and one named
    // by the replacement characters those bytes decode to.
    QFile picture(folder + "/a.png");
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    const QByteArray bytes = picture.readAll();
    // The name goes in as raw bytes, since a QString could not carry bytes that are not valid
    // UTF-8.
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(folder, notTextName + ".png", bytes));
    const QString lookalike = QString(2, QChar::ReplacementCharacter);
    orlentis::testing::writeTestImage(folder + "/" + lookalike + ".png");

    ConvertImagesView view(engine, {});
    ASSERT_TRUE(view.dropZone()->handleDrop({QUrl::fromLocalFile(folder)}));
    // Dropping the folder queues the files in it. The undecodable name must be left out rather
    // than queued in decoded form, because that string would equal the look-alike's path and point
    // to the wrong picture.
    EXPECT_EQ(view.model().files(), QStringList({folder + "/a.png", folder + "/" + lookalike + ".png"}));
    // The output name of the look-alike is taken meanwhile.
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(folder, (lookalike + ".jpg").toUtf8(), "taken"));
    // Taken after the last file is planted and before converting, so any difference later is the
    // job's doing.
    const QList<QByteArray> before = entryNamesIn(folder);
    EXPECT_EQ(view.dropZone()->leftOutNote(), "1 file was left out: its name is not valid text");
    const auto note = view.dropZone()->findChild<QLabel*>("leftOutNote");
    ASSERT_TRUE(note);
    // isHidden() reports the label's own flag, which works although the view was never shown.
    EXPECT_FALSE(note->isHidden());

    view.convertButton()->click();
    ASSERT_EQ(engine.jobs().size(), 1);
    Job* job = engine.jobs().first();
    ASSERT_TRUE(waitUntil([job] { return job->state().isFinished(); }, 30000));
    ASSERT_EQ(job->state(), Job::State::succeeded()) << job->state().message().toStdString();

    QList<QByteArray> expected = before;
    // Two new names are expected: a.jpg was free, while the look-alike's .jpg is taken and gets "
    // (1)".
    expected << "a.jpg" << (lookalike + " (1).jpg").toUtf8();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entryNamesIn(folder), expected);
    // The names alone would not reveal an overwritten file, so the contents of the skipped picture
    // and of the taken output are compared as well.
    EXPECT_EQ(orlentis::testing::contentsOfEntryNamedBy(folder, notTextName + ".png"), bytes);
    EXPECT_EQ(orlentis::testing::contentsOfEntryNamedBy(folder, (lookalike + ".jpg").toUtf8()), "taken");
}

TEST_F(ConvertImagesTest, ListsOnlyThisToolsJobs)
{
    // This job exists before the view does and the next one comes after it, so both the first
    // filling of the list and its later updates are checked for the tool ID.
    engine.submit("other", "images.optimize", std::nullopt, [](const JobContext&) { return Artifacts {}; });
    ConvertImagesView view(engine, {});
    EXPECT_TRUE(view.jobList()->shownJobs().isEmpty());
    Job* mine = engine.submit("mine", "images.convert", std::nullopt, [](const JobContext&) { return Artifacts {}; });
    // The list is given time to catch up, as it need not change within submit().
    ASSERT_TRUE(waitUntil([&] { return view.jobList()->shownJobs() == QList<Job*> {mine}; }));
}

TEST_F(ConvertImagesTest, UnreadableFileIsAFailureLine)
{
    const QString broken = orlentis::testing::writeBrokenImage(path("broken.png"));
    ConvertImagesModel model(engine, {broken});
    Job* job = model.convert();
    ASSERT_TRUE(waitUntil([job] { return job->state().isFinished(); }, 30000));
    // The only item failed, so the whole job counts as failed. One success beside a failure is
    // enough for the job to succeed, as the FIFO test below shows.
    EXPECT_EQ(job->state(), Job::State::failed("The item failed."));
    ASSERT_EQ(job->failures().size(), 1);
    // The failure is listed under the bare file name, not the full path.
    EXPECT_EQ(job->failures().first().item, "broken.png");
}

TEST_F(ConvertImagesTest, AQueuedFifoFailsAtOnceUnderItsNameAndTheOthersConvert)
{
    // Opening a FIFO waits for a writer that never comes: the job would
    // stay at 0 % and the window would wait with it.
    const QString fifo = path("queued.png");
    ASSERT_TRUE(orlentis::testing::plantFifo(fifo));
    const QString real = orlentis::testing::writeTestImage(path("real.png"));
    // In place before the view is built, so queueing and showing the files are watched as well as
    // converting them.
    orlentis::testing::FifoWatchdog watchdog({fifo});
    ConvertImagesView view(engine, {fifo, real});
    view.show();
    view.convertButton()->click();
    ASSERT_EQ(engine.jobs().size(), 1);
    Job* job = engine.jobs().first();
    ASSERT_TRUE(waitUntil([job] { return job->state().isFinished(); }, 30000));
    // The real image was converted, so the job succeeds and the FIFO appears just as a failure
    // line.
    EXPECT_EQ(job->state(), Job::State::succeeded());
    ASSERT_EQ(job->failures().size(), 1);
    EXPECT_EQ(job->failures().first().item, "queued.png");
    EXPECT_EQ(job->failures().first().message, "\u201Cqueued.png\u201D is not a regular file.");
    EXPECT_EQ(job->outputs().size(), 1);
    // Finishing in time is not proof enough, because the watchdog may have freed a blocked open.
    // This checks that it never had to.
    EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
}

TEST(ConvertImagesToolModule, PageStartsWithTheGivenFiles)
{
    ConvertImagesTool tool;
    // The page has no parent, so the test owns it. Declared after the tool, it is destroyed first.
    std::unique_ptr<QWidget> page(tool.makeView({"/p/x.png", "/p/x.png"}));
    // findChild() searches below the page, so the view has to sit inside the returned widget
    // rather than be that widget.
    auto* view = page->findChild<ConvertImagesView*>();
    ASSERT_NE(view, nullptr);
    // The repeated path shows that the tool passes the files on without removing duplicates.
    EXPECT_EQ(view->model().files(), QStringList({"/p/x.png", "/p/x.png"}));
    EXPECT_EQ(page->windowTitle(), "Convert Images");
}

} // namespace
} // namespace orlentis
