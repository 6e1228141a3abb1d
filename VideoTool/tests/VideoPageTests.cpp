// The Convert Video page: its texts and list rules, what Convert submits and
// where the files go, and the widgets that show it all.
#include "MediaKit/testing/TestMovie.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/QueuedFilesView.h"
#include "OrlentisUI/ToolPage.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "VideoPageModel.h"
#include "VideoTool/VideoToolModule.h"
#include "VideoView.h"
#include "testsupport/FifoWatchdog.h"
#include "testsupport/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orlentis;
using Format = VideoOperation::Format;

namespace {

// Gives each test its own folder and its own engine, so jobs counted in one test cannot come from
// another. The engine starts with the policy that puts results next to their input.
class VideoPageTest : public ::testing::Test {
protected:
    // Declared before the engine and therefore destroyed after it, so the folder still exists
    // while the engine shuts down.
    QTemporaryDir dir;
    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), QString())};

    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes a real, very short movie for tests in which a conversion has to succeed. Most other
    // tests use paths that are only names. A folder in `name` must exist already.
    QString clip(const QString& name)
    {
        media::TestMovie movie;
        movie.seconds = 0.2;
        media::writeTestMovie(path(name), movie);
        return path(name);
    }
    // Returns false when the limit passes first. Callers wrap it in ASSERT_TRUE, so a stuck job
    // ends the test before its results are read.
    bool finished(Job* job)
    {
        return orlentis::testing::waitUntil([job] { return job->state().isFinished(); }, 60000);
    }
};

// Searches all descendants by the object names VideoView sets, so renaming a widget there breaks
// these tests. Gives null when the name or type does not match.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

TEST_F(VideoPageTest, CaptionAndButtonFollowTheNumberOfFiles)
{
    struct Case {
        QStringList files;
        const char* caption;
        const char* button;
        bool enabled;
    };
    // Covers the three forms of the texts: none, one and several. With no files the button reads
    // "Convert 0 Videos" but is disabled.
    const Case cases[] = {
        {{}, "MP4, MOV and other videos supported by your computer", "Convert 0 Videos", false},
        {{"/a/one.mov"}, "1 video selected", "Convert Video", true},
        {{"/a/one.mov", "/a/two.mp4"}, "2 videos selected", "Convert 2 Videos", true},
    };
    for (const Case& c : cases) {
        VideoPageModel model(engine, c.files);
        EXPECT_EQ(model.captionText(), c.caption);
        EXPECT_EQ(model.convertButtonTitle(), c.button);
        EXPECT_EQ(model.canConvert(), c.enabled);
        // The files come in through the constructor, without a change signal, so this also checks
        // that the view fills itself when built.
        VideoView view(engine, c.files);
        EXPECT_EQ(child<QLabel>(&view, "caption")->text(), c.caption);
        EXPECT_EQ(child<QPushButton>(&view, "convert")->text(), c.button);
        EXPECT_EQ(child<QPushButton>(&view, "convert")->isEnabled(), c.enabled);
    }
}

TEST_F(VideoPageTest, KeepsGivenFilesAsTheyAreAndAddsOnlyNewOnes)
{
    // The duplicate a.mov is deliberate: initial files are kept as given, while addFiles skips
    // what is already queued.
    VideoPageModel model(engine, {"/v/a.mov", "/v/b.mov", "/v/a.mov"});
    EXPECT_EQ(model.files(), (QStringList {"/v/a.mov", "/v/b.mov", "/v/a.mov"}));
    int changes = 0;
    QObject::connect(&model, &VideoPageModel::filesChanged, [&] { ++changes; });
    // b.mov is already queued, so the list stays the same and no signal may come.
    model.addFiles({"/v/b.mov"});
    EXPECT_EQ(changes, 0);
    // Of these three only c.mov and d.mov are new; they are appended in order and count as one
    // change.
    model.addFiles({"/v/c.mov", "/v/a.mov", "/v/d.mov"});
    EXPECT_EQ(model.files(), (QStringList {"/v/a.mov", "/v/b.mov", "/v/a.mov", "/v/c.mov", "/v/d.mov"}));
    // Takes out both a.mov entries in a single change, which makes two signals in total with the
    // append above.
    model.removeFile("/v/a.mov");
    EXPECT_EQ(model.files(), (QStringList {"/v/b.mov", "/v/c.mov", "/v/d.mov"}));
    EXPECT_EQ(changes, 2);
}

TEST_F(VideoPageTest, NoDividerFollowsARowOfTheLastFile)
{
    VideoPageModel model(engine, {"/v/a.mov", "/v/b.mov", "/v/a.mov"});
    EXPECT_FALSE(model.hasDividerAfter(0)); // shows the same file as the last row
    EXPECT_TRUE(model.hasDividerAfter(1));
    EXPECT_FALSE(model.hasDividerAfter(2));

    VideoView view(engine, {"/v/a.mov", "/v/b.mov", "/v/c.mov"});
    // Shown at a real size so that the rows have geometry for the mouse click further down.
    view.resize(700, 900);
    view.show();
    auto* frame = child<QFrame>(&view, "fileList");
    QueuedFilesView* list = view.fileList();
    // Calls the divider rule through the look the view passed to its list, so the link from the
    // list to the model is tested too.
    const auto dividers = [list] {
        int count = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            count += list->look().dividerAfter(row) ? 1 : 0;
        return count;
    };
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(list->model()->rowCount(), 3);
    // Three different files: rows 0 and 1 have a divider, and row 2 is the last.
    EXPECT_EQ(dividers(), 2);
    EXPECT_EQ(list->removeButtonText(0), "Remove a.mov");

    view.model().removeFile("/v/a.mov");
    view.model().removeFile("/v/b.mov");
    // Only c.mov is left, and as the last file it has no divider.
    EXPECT_EQ(dividers(), 0);
    // Clicks where the list says its remove button is, so the whole path from the mouse to the
    // model's queue is used.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->removeButtonRect(0).center());
    EXPECT_TRUE(view.model().files().isEmpty());
    // isHidden reads whether the frame itself was hidden, whatever its parents' state. That lets
    // other tests use it on views that are never shown.
    EXPECT_TRUE(frame->isHidden());
}

TEST_F(VideoPageTest, SaveToFollowsTheChosenFolderUntilReset)
{
    VideoView view(engine, {});
    VideoPageModel& model = view.model();
    auto* saveTo = child<MiddleElidedLabel>(&view, "saveTo");
    auto* reset = child<QPushButton>(&view, "reset");
    EXPECT_EQ(model.saveToText(), "Same folder as the original");
    // The label may shorten its text in the middle, so the checks read the full text from the tool
    // tip.
    EXPECT_EQ(saveTo->toolTip(), "Same folder as the original");
    EXPECT_TRUE(reset->isHidden());
    EXPECT_EQ(model.outputPolicy(), engine.outputPolicy());

    // An empty result stands for a cancelled dialog and must leave the destination unset.
    view.setFolderChooser([](QWidget*) { return std::nullopt; }); // cancelled
    view.chooseFolder();
    EXPECT_FALSE(model.destination());
    // This chooser stays in place, so the later chooseFolder call picks the same folder again.
    view.setFolderChooser([this](QWidget*) { return std::optional<QString>(path("out")); });
    child<QPushButton>(&view, "choose")->click();
    EXPECT_EQ(model.destination(), path("out"));
    EXPECT_EQ(saveTo->toolTip(), path("out"));
    EXPECT_FALSE(reset->isHidden());
    // The chosen folder replaces the engine's policy as a whole, with the default folder as its
    // fallback.
    EXPECT_EQ(model.outputPolicy(),
        OutputPolicy(OutputPolicy::Destination::inFolder(path("out")), OutputPolicy::defaultFolder()));

    reset->click();
    EXPECT_FALSE(model.destination());
    EXPECT_TRUE(reset->isHidden());
    EXPECT_EQ(saveTo->toolTip(), "Same folder as the original");

    // Output settings that send every file to one folder: the row names it,
    // also when they change while the page is open; a chosen folder still wins.
    engine.setOutputPolicy(OutputPolicy(OutputPolicy::Destination::inFolder(path("settings")), QString()));
    // Nothing on the page was touched: the engine's outputPolicyChanged signal alone has to
    // refresh the row.
    EXPECT_EQ(saveTo->toolTip(), path("settings"));
    // The folder comes from the output settings, not from a choice on this page, so Reset has
    // nothing to undo.
    EXPECT_TRUE(reset->isHidden());
    view.chooseFolder();
    EXPECT_EQ(saveTo->toolTip(), path("out"));
    reset->click();
    // Reset returns to the engine's current policy, which now names a folder, and not to the text
    // shown when the page opened.
    EXPECT_EQ(saveTo->toolTip(), path("settings"));
}

TEST_F(VideoPageTest, ConvertSubmitsOneBatchNamedForItsFilesAndEmptiesTheList)
{
    VideoView view(engine, {path("a.mov"), path("b.mov"), path("c.mov")});
    VideoPageModel& model = view.model();
    // Index 1 is MOV. Changing the picker instead of the model checks that the handler passes the
    // choice on.
    child<QComboBox>(&view, "format")->setCurrentIndex(1);
    EXPECT_EQ(model.settings().format, Format::mov);
    EXPECT_TRUE(child<QWidget>(&view, "conversions")->isHidden());

    child<QPushButton>(&view, "convert")->click();
    // Asserted, because first() on an empty list is not allowed.
    ASSERT_EQ(engine.jobs().size(), 1);
    Job* job = engine.jobs().first();
    EXPECT_EQ(job->title(), "Convert 3 videos to MOV");
    EXPECT_EQ(job->toolID(), "video.convert-video");
    EXPECT_TRUE(model.files().isEmpty());
    // Convert empties the queue but keeps the settings for the next batch.
    EXPECT_EQ(model.settings().format, Format::mov);
    EXPECT_FALSE(child<QWidget>(&view, "conversions")->isHidden());
    // Three files make one job, and so one row.
    EXPECT_EQ(view.findChildren<JobRow*>().size(), 1);

    // The files do not exist: each fails under its own name.
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), Job::State::failed("All 3 items failed."));
    ASSERT_EQ(job->failures().size(), 3);
    // The message is built from the failure's own item name, so an error reported under another
    // file's name would fail here.
    for (const auto& failure : job->failures()) {
        EXPECT_EQ(failure.message, QStringLiteral("\u201C%1\u201D no longer exists.").arg(failure.item));
        EXPECT_EQ(failure.details, "No such file or directory");
    }
    QStringList items;
    for (const auto& failure : job->failures())
        items.append(failure.item);
    // Sorted so that the test does not depend on the order in which failures were recorded.
    items.sort();
    EXPECT_EQ(items, (QStringList {"a.mov", "b.mov", "c.mov"}));
    // The model's title counts the queue as it is now, which is empty, while the job above kept
    // the title with 3 videos.
    EXPECT_EQ(model.jobTitle(), "Convert 0 videos to MOV");
}

TEST_F(VideoPageTest, FifosFailAtOnceAndCancelEndsTheJob)
{
    // Opening a FIFO waits for a writer that never comes: such an input
    // never answers, and a job waiting on it could not even be cancelled.
    QStringList fifos;
    // Twelve pipes: the first two for the batch that runs to its end, the other ten for the one
    // that is cancelled.
    for (int i = 0; i < 12; ++i) {
        fifos << path(QString("pipe%1.mov").arg(i));
        ASSERT_TRUE(orlentis::testing::plantFifo(fifos.last()));
    }
    // Started once all the pipes exist and before any job can open one, so it covers both batches.
    orlentis::testing::FifoWatchdog watchdog(fifos);

    VideoView failing(engine, fifos.mid(0, 2));
    child<QPushButton>(&failing, "convert")->click();
    // The engine lists its newest job first, so the same call further down returns the second
    // batch.
    Job* job = engine.jobs().first();
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), Job::State::failed("All 2 items failed."));
    for (const auto& failure : job->failures())
        EXPECT_EQ(failure.message, QStringLiteral("\u201C%1\u201D is not a regular file.").arg(failure.item));

    // Cancelled at once, it ends wherever it has got to (each item fails so
    // fast that all may be done first): no item is left waiting on its input.
    VideoView cancelled(engine, fifos.mid(2));
    child<QPushButton>(&cancelled, "convert")->click();
    job = engine.jobs().first();
    job->cancel();
    ASSERT_TRUE(finished(job));
    // Either ending is right, depending on whether the cancel or the last item came first. The
    // state's message is printed if it is neither.
    EXPECT_TRUE(job->state() == Job::State::cancelled() || job->state() == Job::State::failed("All 10 items failed."))
        << job->state().message().toStdString();
    // A cancelled job may hold fewer than ten failures, or none, so only those recorded are
    // checked.
    for (const auto& failure : job->failures())
        EXPECT_EQ(failure.message, QStringLiteral("\u201C%1\u201D is not a regular file.").arg(failure.item));
    EXPECT_FALSE(watchdog.released()) << "something waited on a FIFO";
}

TEST_F(VideoPageTest, ConversionsWriteToTheEnginesPolicyAtThePressOrToTheChosenFolder)
{
    // A real clip, since this test looks at the files that a successful conversion reports.
    const QString source = clip("clip.mov");
    VideoPageModel model(engine, {source});
    // The engine's policy as it is when Convert is pressed, not when the page opened.
    engine.setOutputPolicy(OutputPolicy(OutputPolicy::Destination::inFolder(path("engine")), QString()));
    // The Save-to row names the folder the files then really go to.
    const QString said = model.saveToText();
    Job* first = model.convert();
    ASSERT_TRUE(finished(first));
    // Asserted before outputs() is read, because a failed job may have no first output.
    ASSERT_EQ(first->state(), Job::State::succeeded());
    // The test never creates the "engine" folder, so the conversion also has to make it. The name
    // comes from clip.mov, with the format's extension.
    EXPECT_EQ(first->outputs().first().url, path("engine/clip (converted).mp4"));
    // Compares the folder the row promised before the conversion with the one the result is really
    // in.
    EXPECT_EQ(said, QFileInfo(*first->outputs().first().url).path());

    // The first Convert emptied the queue, so the same file counts as new and is added again.
    model.addFiles({source});
    model.setDestination(path("chosen"));
    model.setCodec(VideoOperation::Codec::hevc);
    EXPECT_EQ(model.saveToText(), path("chosen"));
    Job* second = model.convert();
    model.setCodec(VideoOperation::Codec::h264); // later edits do not reach the job
    ASSERT_TRUE(finished(second));
    ASSERT_EQ(second->state(), Job::State::succeeded());
    const Artifact artifact = second->outputs().first();
    // The chosen folder wins over the engine's policy, which still names "engine". The result has
    // the same name as the first one without a clash because the folders differ.
    EXPECT_EQ(artifact.url, path("chosen/clip (converted).mp4"));
    EXPECT_EQ(artifact.kind, ArtifactKind::video);
    EXPECT_EQ(second->progress(), 1.0);
    // Both jobs carry this tool's id, and the later one comes first.
    EXPECT_EQ(model.conversions(), (QList<Job*> {second, first}));
}

TEST_F(VideoPageTest, AFolderWithNamesThatAreNotTextConvertsTheOthersAndTouchesNothingElse)
{
    using orlentis::testing::entryNamesIn;
    using orlentis::testing::notTextName;
    ASSERT_TRUE(QDir().mkdir(path("tapes")));
    clip("tapes/good.mov");
    QFile movie(path("tapes/good.mov"));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    // The same movie data goes into the badly named files, so they are left out because of their
    // names and not their contents.
    const QByteArray bytes = movie.readAll();
    // Two clips named by bytes that are not UTF-8.
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(path("tapes"), notTextName + ".mov", bytes));
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(path("tapes"), notTextName + "2.mp4", bytes));

    VideoView view(engine, {});
    // Drops the folder itself, so the drop zone has to look inside it and sort out the names.
    ASSERT_TRUE(view.dropZone()->handleDrop({QUrl::fromLocalFile(path("tapes"))}));
    EXPECT_EQ(view.model().files(), QStringList {path("tapes/good.mov")});
    EXPECT_EQ(view.dropZone()->leftOutNote(), "2 files were left out: their names are not valid text");
    // The name their decoded text would give an output is taken meanwhile.
    const QByteArray taken = (QString(2, QChar::ReplacementCharacter) + " (converted).mp4").toUtf8();
    // Its content is checked at the end, so a conversion that overwrote this file would be
    // noticed.
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(path("tapes"), taken, "taken"));
    // Taken after all the planted files exist, so the one difference allowed afterwards is the new
    // output.
    const QList<QByteArray> before = entryNamesIn(path("tapes"));

    // The fixture's policy writes next to the input, so the result lands in the folder being
    // compared.
    Job* job = view.model().convert();
    ASSERT_TRUE(finished(job));
    ASSERT_EQ(job->state(), Job::State::succeeded()) << job->state().message().toStdString();
    QList<QByteArray> expected = before;
    expected << "good (converted).mp4";
    // The new name was appended at the end and has to be moved to its sorted place before the
    // lists are compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entryNamesIn(path("tapes")), expected);
    // The name lists only show that no entry came or went; these reads check that the contents
    // stayed the same as well.
    EXPECT_EQ(orlentis::testing::contentsOfEntryNamedBy(path("tapes"), notTextName + ".mov"), bytes);
    EXPECT_EQ(orlentis::testing::contentsOfEntryNamedBy(path("tapes"), taken), "taken");
}

TEST_F(VideoPageTest, AddVideosAddsTheChosenFilesAndAFailedChoiceShowsAnAlert)
{
    VideoView view(engine, {"/v/a.mov"});
    // Stands in for the file dialog. It returns one new file and one already queued, so only b.mov
    // may be added.
    view.dropZone()->setFileChooser([](QWidget*, const QStringList&) { return QStringList {"/v/b.mov", "/v/a.mov"}; });
    child<QPushButton>(&view, "addVideos")->click();
    EXPECT_EQ(view.model().files(), (QStringList {"/v/a.mov", "/v/b.mov"}));

    // Set on the model directly; the alert has to appear through the importErrorChanged signal.
    view.model().setImportError(QStringLiteral("The folder is not available."));
    // The alert is created at the first error, so finding it already shows that the signal
    // arrived.
    auto* alert = view.findChild<QMessageBox*>("importAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), "Couldn't select files");
    EXPECT_EQ(alert->informativeText(), "The folder is not available.");
    // Closing the alert emits finished, whose handler clears the error in the model. The queue
    // must come through both steps unchanged.
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(view.model().importError());
    EXPECT_EQ(view.model().files(), (QStringList {"/v/a.mov", "/v/b.mov"}));
}

TEST_F(VideoPageTest, PickersOfferTheChoicesByTitle)
{
    VideoView view(engine, {});
    auto items = [](QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        return texts;
    };
    EXPECT_EQ(items(child<QComboBox>(&view, "format")), (QStringList {"MP4", "MOV"}));
    EXPECT_EQ(items(child<QComboBox>(&view, "codec")),
        (QStringList {QString::fromUtf8("H.264 \u00B7 Most compatible"), QString::fromUtf8("HEVC \u00B7 Smaller files")}));
    EXPECT_EQ(items(child<QComboBox>(&view, "resolution")), (QStringList {"Original", "Up to 1080p", "Up to 4K"}));
    // Building the page and syncing its pickers must leave the default settings as they were.
    EXPECT_EQ(view.model().settings(), VideoOperation());
    // Two pickers are changed one after the other. Each setter replaces one field in a copy of the
    // settings, so the second change must keep the first, and the format stays MP4.
    child<QComboBox>(&view, "resolution")->setCurrentIndex(2);
    child<QComboBox>(&view, "codec")->setCurrentIndex(1);
    EXPECT_EQ(view.model().settings(),
        VideoOperation(Format::mp4, VideoOperation::Codec::hevc, VideoOperation::Resolution::ultraHD));
}

TEST_F(VideoPageTest, TheToolsPageFramesTheConverterWithTheGivenFiles)
{
    VideoToolModule module;
    // Compares addresses: the instance must hand out the one static manifest, not a copy.
    EXPECT_EQ(&module.manifest(), &VideoToolModule::staticManifest());
    EXPECT_EQ(module.manifest().id, "video.convert-video");
    EXPECT_FALSE(module.isBusy());
    EXPECT_FALSE(module.open({"/v/a.mov"}));
    EXPECT_EQ(module.makeSettingsView(), nullptr);
    // The page has no parent, so the test owns it and deletes it at the end.
    std::unique_ptr<QWidget> page(module.makeView({"/v/a.mov", "/v/a.mov"}));
    auto* frame = qobject_cast<ToolPage*>(page.get());
    ASSERT_TRUE(frame);
    auto* view = qobject_cast<VideoView*>(frame->content());
    ASSERT_TRUE(view);
    // The duplicate shows that the files pass through makeView to the model without being
    // filtered.
    EXPECT_EQ(view->model().files(), (QStringList {"/v/a.mov", "/v/a.mov"}));
    // Pages made by the module use the shared engine, not the fixture's. Nothing is converted
    // here, so no job is left in it for other tests.
    EXPECT_EQ(&view->model().engine(), &JobEngine::shared());
}

// Brings the page into a state where most of its parts show at once: a failed conversion, queued
// files and a chosen folder.
TEST_F(VideoPageTest, DrawsThePage)
{
    auto* view = new VideoView(engine, {path("gone.mov")});
    ToolPage page(VideoToolModule::staticManifest(), view);
    Job* job = view->model().convert(); // fails: the file is gone
    ASSERT_TRUE(finished(job));
    // Added after Convert, which emptied the queue. The files need not exist, since they are only
    // drawn; the long name tests a row with little room.
    view->model().addFiles({"/videos/holiday.mov", "/videos/screen recording with a long name.mp4"});
    // A chosen folder also makes the Reset button appear in the picture.
    view->model().setDestination(QStringLiteral("/home/someone/Videos/Converted"));
    const QString shot = orlentis::testing::saveScreenshot(&page, "video-converter", QSize(900, 760));
    EXPECT_FALSE(shot.isEmpty());
    // A blank or unpainted page would have only a few colours, so more than ten shows that
    // something was drawn without fixing the exact look.
    EXPECT_GT(orlentis::testing::distinctColours(QImage(shot)), 10);
}

} // namespace
