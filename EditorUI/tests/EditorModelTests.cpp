// The editor model's loading, settings, selections and preview builds, with
// fake builds and a bundle without media, and the loading of recordings
// written by the recorder's own writers: one whose screen was cut short, one
// whose tracks are not all files, one whose edit lies far beyond it.
#include "EditorUI/testing/EditorFixtures.h"

#include "EditorUI/EditorServices.h"
#include "EditClamp.h"
#include "EditorUI/views/EditorView.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "inspector/InspectorTexts.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingBundle/EventsFile.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecordingBundle/RecordingTracks.h"
#include "testsupport/FifoWatchdog.h"
#include "testsupport/SoundServer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orlentis;
using namespace orlentis::editortest;

TEST(EditorModelLoading, AppliesPresetsOnlyToABundleWithoutEditFile)
{
    struct Case {
        const char* name;
        QByteArray editFile; // empty: none
        int presetCalls;
        bool localeWritten;
    };
    EditModel saved(8, true, Background::none());
    const std::vector<Case> cases {
        {"no edit.json", {}, 1, true},
        {"readable edit.json", saved.encode(), 0, false},
        {"unreadable edit.json", "{ not json", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleFolder bundle;
        if (!c.editFile.isEmpty()) {
            QFile file(bundle.path + "/edit.json");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.editFile);
        }
        FakeServices fakes;
        fakes.settings->setValue(EditorModel::localeKey, "fr-FR");
        QUndoStack stack;
        fakes.builds.finishAtOnce = true;
        EditorServices services = fakes.make();
        services.defaultTranscriptLocale = [] { return std::optional<QString>("de-DE"); };
        QObject context;
        std::optional<EditorLoader::LoadResult> result;
        EditorLoader::load(bundle.path, &stack, services, &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->model) << result->errorMessage.toStdString();
        EXPECT_EQ(fakes.presetCalls, c.presetCalls);
        EXPECT_EQ(result->model->edit().background.padding == 0.1, c.presetCalls == 1);
        EXPECT_EQ(result->model->transcriptLocale(), c.localeWritten ? "de-DE" : "fr-FR");
        EXPECT_EQ(fakes.settings->value(EditorModel::localeKey).toString(), c.localeWritten ? "de-DE" : "fr-FR");
        // The first build installed an item and the playhead is at the start.
        EXPECT_TRUE(result->model->player()->currentItem());
        EXPECT_EQ(result->model->currentTime(), 0);
        EXPECT_EQ(result->model->buildGeneration(), 1);
    }
}

namespace {

// A bundle opened in the editor with the real reading of its edit, tracks and preview.
struct RealOpening {
    FakeServices fakes;
    QUndoStack stack;
    QObject context;
    std::optional<EditorLoader::LoadResult> result;

    explicit RealOpening(const QString& bundle)
    {
        EditorServices services = fakes.make();
        const EditorServices real = EditorServices::standard();
        services.loadEdit = real.loadEdit;
        services.loadResources = real.loadResources;
        services.checkTracks = real.checkTracks;
        services.build = real.build;
        EditorLoader::load(bundle, &stack, services, &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
    }
    bool finished() const
    {
        return orlentis::testing::waitUntil([&] { return result.has_value(); }, 30000);
    }
};

} // namespace

TEST(EditorModelLoading, ARecordingWithADamagedTrackOpensWithItsNoticeAndWhatIsLeft)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Damaged.orrec");
    orlentis::testing::writeRecordedBundle(bundle, {.seconds = 4, .fps = 15, .screenSize = {320, 180}, .camera = false});
    orlentis::testing::truncateTrack(bundle, QStringLiteral("screen"), 0.75);

    RealOpening opening(bundle);
    ASSERT_TRUE(opening.finished());
    ASSERT_TRUE(opening.result->model) << opening.result->errorMessage.toStdString();
    EditorModel& model = *opening.result->model;
    ASSERT_TRUE(model.alerts().current());
    EXPECT_EQ(model.alerts().current()->kind, EditorAlert::Kind::notice);
    EXPECT_TRUE(model.alerts().errorMessage()->startsWith(
        "A track of this recording is damaged. The editor uses what can still be read.\n\nScreen: only the first "))
        << model.alerts().errorMessage()->toStdString();
    // The edit, the preview and the sound run to the end of what was recorded.
    EXPECT_NEAR(model.edit().sourceDuration, 4, 0.05);
    ASSERT_TRUE(model.player()->currentItem());
    EXPECT_NEAR(ticks::toSeconds(model.player()->currentItem()->duration), model.edit().outputDuration(), 1.0 / 600);
    model.close();
}

TEST(EditorModelLoading, ARecordingWithNothingReadableSaysSoOnce)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Empty.orrec");
    orlentis::testing::writeRecordedBundle(
        bundle, {.seconds = 2, .fps = 15, .screenSize = {160, 90}, .systemSound = true, .mic = false, .camera = false});
    orlentis::testing::truncateTrack(bundle, QStringLiteral("screen"), 0);
    orlentis::testing::truncateTrack(bundle, QStringLiteral("system"), 0);

    RealOpening opening(bundle);
    ASSERT_TRUE(opening.finished());
    ASSERT_TRUE(opening.result->model) << opening.result->errorMessage.toStdString();
    EditorModel& model = *opening.result->model;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.alerts().current().has_value(); }, 30000));
    EXPECT_EQ(model.alerts().current()->kind, EditorAlert::Kind::failure);
    EXPECT_EQ(*model.alerts().errorMessage(), "The recording has no readable screen track.");
    model.alerts().clearErrorMessage();
    EXPECT_FALSE(model.alerts().current()); // no word on damaged tracks before or after it
    model.close();
}

// Tracks cut short where a recording stopped by itself (a full disk, a
// display unplugged) are what was kept, not damage: the editor opens with
// no word on damaged tracks; its banner says why the recording ends there.
TEST(EditorModelLoading, TracksCutShortByAStopTheUserDidNotMakeAreNotCalledDamaged)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Stopped.orrec");
    orlentis::testing::writeRecordedBundle(
        bundle, {.seconds = 4, .fps = 15, .screenSize = {320, 180}, .systemSound = true, .camera = false});
    orlentis::testing::truncateTrack(bundle, QStringLiteral("screen"), 0.75);
    orlentis::testing::truncateTrack(bundle, QStringLiteral("system"), 0.6);
    for (const bool stoppedByItself : {false, true}) {
        SCOPED_TRACE(stoppedByItself);
        RecordingManifest manifest = RecordingManifest::read(bundle);
        manifest.stopReason = stoppedByItself ? std::optional(QStringLiteral("Recording stopped: the disk is full.")) : std::nullopt;
        manifest.write(bundle + "/project.json");
        RealOpening opening(bundle);
        ASSERT_TRUE(opening.finished());
        ASSERT_TRUE(opening.result->model) << opening.result->errorMessage.toStdString();
        EditorModel& model = *opening.result->model;
        ASSERT_TRUE(model.recordedLength());
        EXPECT_GT(*model.recordedLength(), 0.5);
        if (stoppedByItself)
            EXPECT_FALSE(model.alerts().current()) << model.alerts().current()->text.toStdString();
        else
            EXPECT_TRUE(model.alerts().errorMessage().value_or("").startsWith("Some tracks of this recording are damaged."));
        model.close();
    }
}

// A recording whose process was killed before the first picture of the
// screen reached its file is finished at the next launch without one: the
// editor says it has no picture, not that it is damaged or cannot be read,
// whether or not its sound was recorded (which has no picture to go with).
TEST(EditorModelLoading, ARecoveredRecordingThatNeverGotAPictureSaysSo)
{
    for (const bool mic : {true, false}) {
        SCOPED_TRACE(mic);
        QTemporaryDir folder;
        const QString bundle = folder.filePath("Killed.orrec");
        orlentis::testing::writeBundleKilledBeforeItsFirstPicture(
            bundle, {.seconds = 3, .fps = 15, .screenSize = {320, 180}, .mic = mic, .camera = false});

        RealOpening opening(bundle);
        ASSERT_TRUE(opening.finished());
        ASSERT_TRUE(opening.result->model) << opening.result->errorMessage.toStdString();
        EditorModel& model = *opening.result->model;
        orlentis::testing::processEvents(200);
        ASSERT_TRUE(model.alerts().current());
        EXPECT_EQ(model.alerts().current()->kind, EditorAlert::Kind::notice);
        EXPECT_EQ(*model.alerts().errorMessage(), RecordingTracks::noPictureText());
        model.alerts().clearErrorMessage();
        EXPECT_FALSE(model.alerts().current()) << "and nothing more: " << model.alerts().current()->text.toStdString();
        model.close();
    }
}

TEST(EditorModelLoading, ADefaultPictureCopiedIntoTheBundleIsKeptSoTheNextOpeningDoesNotCopyItAgain)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    fakes.builds.finishAtOnce = true;
    EditorServices services = fakes.make();
    // As the background preset does for a picture outside the bundle: copied
    // into backgrounds/ and named from there.
    services.applyPresetDefaults = [&fakes](EditModel& edit, const QString&) -> std::optional<QString> {
        ++fakes.presetCalls;
        edit.background.fill = Background::Fill::image(QStringLiteral("backgrounds/Sky.png"));
        return std::nullopt;
    };
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QObject context;
        std::optional<EditorLoader::LoadResult> result;
        EditorLoader::load(bundle.path, &stack, services, &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->model) << result->errorMessage.toStdString();
        EXPECT_EQ(result->model->edit().background.fill.path, "backgrounds/Sky.png");
    }
    EXPECT_EQ(fakes.presetCalls, 1);
    EXPECT_EQ(fakes.saves, 1);
}

// A damaged edit.json is set aside; the user is told once what, where and
// why, and the new edit is saved at once, so that the next opening reads it
// instead of starting again with the default presets.
TEST(EditorModelLoading, AnUnreadableEditIsSetAsideToldOnceAndTheNewEditKept)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Damaged Edit.orrec");
    writeRecordingWithEditFile(bundle, "{ not json");

    FakeServices fakes; // its default presets would set a padding of 0.1
    fakes.builds.finishAtOnce = true;
    EditorServices services = fakes.make();
    services.loadEdit = EditorServices::standard().loadEdit;
    QUndoStack stack;
    std::optional<EditModel> first;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        const std::unique_ptr<EditorModel> loaded = loadModel(bundle, &stack, services, nullptr, 30000);
        ASSERT_TRUE(loaded);
        EditorModel& model = *loaded;
        if (opening == 0) {
            ASSERT_EQ(model.alerts().queued().size(), 1);
            EXPECT_EQ(model.alerts().queued()[0].kind, EditorAlert::Kind::notice);
            EXPECT_EQ(model.alerts().queued()[0].text,
                "The edit of this recording couldn’t be read, so the recording opens with a new one. The unreadable "
                "file was kept as “edit (unreadable).json” in the recording’s folder, “"
                    + bundle
                    + "”. The data isn’t valid JSON: unterminated object.");
            first = model.edit();
        } else {
            EXPECT_TRUE(model.alerts().queued().isEmpty()); // told once
            EXPECT_EQ(model.edit(), *first); // the same edit both times
        }
        EXPECT_EQ(model.edit().background.padding, 0); // no default presets over a damaged edit
        EXPECT_EQ(EditModel::load(bundle), model.edit());
    }
    EXPECT_EQ(fakes.presetCalls, 0);
    EXPECT_EQ(fakes.saves, 1);
    EXPECT_EQ(QDir(bundle).entryList({"edit*"}, QDir::Files), QStringList({"edit (unreadable).json", "edit.json"}));
}

// A hand-edited edit.json with values no control can set opens with each
// one at its control's end, and the inspector's texts read in range (they
// read "-9223372036854775808%" and 300-digit zooms). The user is told once:
// the edit in range is kept at once, and the next opening says nothing.
TEST(EditorModelLoading, HostileValuesOpenClampedToTheirControls)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Hostile.orrec");
    EditModel hostile(2, true, Background(Background::Fill::solid(RGBA(0.2, 0.3, 0.4, 1)), 1e308, 1e308, 1e308, -1e308, Background::Aspect::auto_));
    hostile.zooms = {ZoomSegment(QUuid::createUuid(), 0, 0.6, 0, ZoomSegment::Focus::followPointer()),
        ZoomSegment(QUuid::createUuid(), 0.6, 1.2, -2, ZoomSegment::Focus::followPointer()),
        ZoomSegment(QUuid::createUuid(), 1.2, 2, 1e300, ZoomSegment::Focus::followPointer())};
    hostile.pointer.scale = 1e308;
    writeRecordingWithEditFile(bundle, hostile.encode());

    FakeServices fakes;
    fakes.builds.finishAtOnce = true;
    EditorServices services = fakes.make();
    services.loadEdit = EditorServices::standard().loadEdit;
    QUndoStack stack;
    const std::unique_ptr<EditorModel> model = loadModel(bundle, &stack, services, nullptr, 30000);
    ASSERT_TRUE(model);
    const EditModel& edit = model->edit();
    EXPECT_EQ(percentText(edit.background.padding), "30%");
    EXPECT_EQ(percentText(edit.background.cornerRadius, 1000), "100%");
    EXPECT_EQ(percentText(edit.background.shadow), "100%");
    EXPECT_EQ(percentText(edit.background.blur), "0%");
    EXPECT_EQ(factorText(edit.pointer.scale), orlentis::testing::shownNumbers("3.0\u00D7"));
    QStringList zooms;
    for (const ZoomSegment& zoom : edit.zooms)
        zooms.append(factorText(zoom.scale));
    EXPECT_EQ(zooms, QStringList({orlentis::testing::shownNumbers("1.1\u00D7"), orlentis::testing::shownNumbers("1.1\u00D7"), orlentis::testing::shownNumbers("4.0\u00D7")}));
    ASSERT_EQ(model->alerts().queued().size(), 1);
    EXPECT_EQ(model->alerts().queued()[0],
        EditorAlert({EditorAlert::Kind::notice,
            "Some settings in the edit of this recording were out of range, so the recording opens with each at the "
            "nearest value the editor allows."}));
    EXPECT_EQ(EditModel::load(bundle), edit);
    model->close();

    const std::unique_ptr<EditorModel> again = loadModel(bundle, &stack, services, nullptr, 30000);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->alerts().queued().isEmpty());
    EXPECT_EQ(again->edit(), edit);
    again->close();
}

// An edit.json larger than any edit opens as a new edit, and the notice
// says why the old one was kept aside.
TEST(EditorModelLoading, AnOversizedEditIsSetAsideWithItsReason)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Oversized.orrec");
    writeRecordingWithEditFile(bundle, "{");
    QFile file(bundle + "/edit.json");
    ASSERT_TRUE(file.resize(44000000)); // sparse: no disk used, never read
    FakeServices fakes;
    fakes.builds.finishAtOnce = true;
    EditorServices services = fakes.make();
    services.loadEdit = EditorServices::standard().loadEdit;
    QUndoStack stack;
    const std::unique_ptr<EditorModel> model = loadModel(bundle, &stack, services, nullptr, 30000);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->alerts().queued().size(), 1);
    EXPECT_EQ(model->alerts().queued()[0].text,
        "The edit of this recording couldn\u2019t be read, so the recording opens with a new one. The unreadable "
        "file was kept as \u201Cedit (unreadable).json\u201D in the recording\u2019s folder, \u201C"
            + bundle
            + "\u201D. The edit file is 44 MB; edit files of up to 16 MB are read.");
    EXPECT_EQ(QFileInfo(bundle + "/edit (unreadable).json").size(), 44000000);
    model->close();
}

// Two Orlentis processes on one bundle: the second opens it read-only,
// writes nothing and refuses changes; once the first lets go, it edits.
TEST(EditorModelLoading, ABundleAnotherProcessEditsOpensReadOnly)
{
    BundleFolder bundle;
    const auto runHelper = [&](QProcess& helper) {
        helper.start(QStringLiteral(EDITORUI_LOCK_HELPER), {bundle.path});
        EXPECT_TRUE(helper.waitForStarted());
        EXPECT_TRUE(helper.waitForReadyRead(10000));
        return QString::fromUtf8(helper.readLine()).trimmed();
    };
    FakeServices fakes;
    QUndoStack stack;
    {
        QProcess other;
        ASSERT_EQ(runHelper(other), "held");
        const std::unique_ptr<EditorModel> loaded = loadModel(bundle.path, &stack, fakes);
        ASSERT_TRUE(loaded);
        EditorModel& model = *loaded;
        EXPECT_TRUE(model.isReadOnly());
        ASSERT_EQ(model.alerts().queued().size(), 1);
        EXPECT_EQ(model.alerts().queued()[0], EditorAlert({EditorAlert::Kind::notice, EditorModel::readOnlyNotice()}));
        EXPECT_TRUE(model.readOnlyNotice().startsWith("This recording is open elsewhere, in another Orlentis, so it opens here read-only"));
        EXPECT_EQ(fakes.presetCalls, 0); // their pictures would be copied in

        const EditModel before = model.edit();
        model.seek(5);
        model.commands().splitAtPlayhead();
        model.jobs().transcribe();
        EXPECT_EQ(model.edit(), before);
        EXPECT_EQ(stack.count(), 0);
        EXPECT_FALSE(model.jobs().transcribeJob());
        EXPECT_EQ(fakes.saves, 0);
        EXPECT_FALSE(QFileInfo::exists(bundle.path + "/edit.json"));
        EXPECT_EQ(model.alerts().queued().size(), 1); // told, not once per refusal
        // The window says so for as long as it is open.
        EditorView view(model, new InspectorColumn(model));
        orlentis::testing::saveScreenshot(&view, QStringLiteral("editor-read-only"), QSize(1100, 700));
        auto* banner = view.findChild<QLabel*>("readOnlyBanner");
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->text(), "Read-only: this recording is open in another Orlentis.");
        // Its settings show but cannot be changed; export stays open.
        for (const EditorInspector::Section section : EditorInspector::allSections()) {
            const std::unique_ptr<QWidget> panel(InspectorColumn::makePanel(section, model));
            const bool editsOnly = section != EditorInspector::Section::export_ && section != EditorInspector::Section::transcript;
            EXPECT_EQ(panel->isEnabled(), !editsOnly) << EditorInspector::title(section).toStdString();
        }
        other.closeWriteChannel();
        EXPECT_TRUE(other.waitForFinished(5000));
    }
    // The first process has gone (its hold with it): this one edits now and
    // keeps a third process out while it does.
    std::unique_ptr<EditorModel> model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->isReadOnly());
    model->seek(5);
    model->commands().splitAtPlayhead();
    EXPECT_EQ(model->edit().segments.size(), 2);
    EXPECT_TRUE(EditModel::load(bundle.path).has_value());
    QProcess third;
    EXPECT_EQ(runHelper(third), "open elsewhere");
    EXPECT_TRUE(third.waitForFinished(5000));
    EXPECT_EQ(third.exitCode(), 3);
    model.reset();
    QProcess fourth;
    EXPECT_EQ(runHelper(fourth), "held");
    fourth.closeWriteChannel();
    EXPECT_TRUE(fourth.waitForFinished(5000));
}

TEST(EditorModelLoading, AMissingManifestIsAnError)
{
    QTemporaryDir dir;
    FakeServices fakes;
    QString error;
    QUndoStack stack;
    auto model = loadModel(dir.filePath("Gone.orrec"), &stack, fakes, &error);
    EXPECT_FALSE(model);
    EXPECT_FALSE(error.isEmpty());
}

TEST(EditorModelLoading, AFifoInTheBundleNeverHoldsUpTheOpening)
{
    // Opening a FIFO waits for a writer that never comes: such a track is
    // left out as one that cannot be read, such an edit or transcript as an
    // unreadable one, and the window opens.
    QTemporaryDir dir;
    const QString original = dir.filePath("R.orrec");
    orlentis::testing::writeRecordedBundle(original, {.seconds = 2, .fps = 15, .screenSize = {320, 180}});
    struct Case {
        const char* track;
        const char* said; // what the notice says of it
        const char* fifoNow; // where the FIFO is after opening
    };
    const Case cases[] = {
        {"mic.mov", "Microphone: nothing in it can be read", "mic.mov"}, // the track's title
        {"camera.mov", "Camera: nothing in it can be read", "camera.mov"},
        {"screen.mov", "Screen: nothing in it can be read", "screen.mov"},
        {"edit.json", "was kept as “edit (unreadable).json”", "edit (unreadable).json"}, // set aside
        {"transcript.json", "", "transcript.json"}, // nothing to say
    };
    for (const auto& [track, said, fifoNow] : cases) {
        SCOPED_TRACE(track);
        // A bundle of its own: the editors of earlier cases may still read theirs.
        const QString bundle = dir.filePath(QString::fromLatin1(track) + ".orrec");
        QDir().mkpath(bundle);
        for (const QString& name : QDir(original).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(original + "/" + name, bundle + "/" + name));
        const QString fifo = bundle + "/" + track;
        ASSERT_TRUE(orlentis::testing::plantFifo(fifo));
        orlentis::testing::FifoWatchdog watchdog({fifo, bundle + "/" + fifoNow});

        EditorServices services = EditorServices::standard();
        services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
        QUndoStack stack;
        QObject context;
        std::optional<EditorLoader::LoadResult> result;
        EditorLoader::load(bundle, &stack, services, &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
        const bool opened = orlentis::testing::waitUntil([&] { return result.has_value(); }, 20000);
        EXPECT_FALSE(watchdog.released()) << "something was waiting to read the FIFO";
        ASSERT_TRUE(opened) << "still opening";
        ASSERT_TRUE(result->model) << result->errorMessage.toStdString();
        const QString message = result->model->alerts().errorMessage().value_or(QString());
        if (*said)
            EXPECT_TRUE(message.contains(QString::fromUtf8(said))) << message.toStdString();
        else
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        result->model->close();
    }
}

TEST(EditorModelLoading, FifosAsCursorPictureBackgroundAndAudioClipNeverHoldUpTheEditorOrTheWindow)
{
    // Opening a FIFO waits for a writer that never comes. Each bundle here
    // has one as its cursor picture, its background picture and its audio
    // clip; there are more bundles than the machine has cores, which once
    // left Qt's painter without a thread to wait on and froze the window.
    QTemporaryDir dir;
    const QString original = dir.filePath("R.orrec");
    const RecordingManifest manifest
        = orlentis::testing::writeRecordedBundle(original, {.seconds = 2, .fps = 15, .screenSize = {320, 180}});
    {
        QFile events(original + "/" + EventsFile::fileName);
        ASSERT_TRUE(events.open(QIODevice::Append));
        const auto screen = manifest.tracks.constFind("screen");
        ASSERT_NE(screen, manifest.tracks.constEnd());
        const double start = screen->hostStart.value_or(0);
        events.write(EventsFile::cursorLine(start + 0.1, "arrow", 1, 1, 16, 16) + "\n");
        events.write(EventsFile::moveLine(start + 0.2, 40, 40) + "\n");
    }
    EditModel edit(2, true, Background(Background::Fill::image("backgrounds/picture.png"), 0.1, 0.02, 0.5, 0, Background::Aspect::auto_));
    edit.audio.clips = {AudioClip(QUuid::createUuid(), "audio/clip.m4a", "clip", 0, 1, 1)};
    edit.save(original);

    const int count = QThread::idealThreadCount() + 2;
    QStringList bundles, fifos;
    for (int i = 0; i < count; ++i) {
        const QString bundle = dir.filePath(QString("B%1.orrec").arg(i));
        for (const QString& folder : {QString(), QString("cursors"), QString("backgrounds"), QString("audio")})
            QDir().mkpath(bundle + "/" + folder);
        for (const QString& name : QDir(original).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(original + "/" + name, bundle + "/" + name));
        for (const QString name : {"cursors/arrow.png", "backgrounds/picture.png", "audio/clip.m4a"}) {
            ASSERT_TRUE(orlentis::testing::plantFifo(bundle + "/" + name));
            fifos << bundle + "/" + name;
        }
        bundles << bundle;
    }
    // Chosen to be imported: a FIFO where the user picks a picture or a sound.
    const QString chosen = dir.filePath("chosen.png");
    ASSERT_TRUE(orlentis::testing::plantFifo(chosen));
    fifos << chosen;

    // The watchdog takes a moment's writer on a FIFO for a waiting reader;
    // the openers' own checks are readers for a moment too, and many bundles
    // opening at once on a busy machine take more than a second: it steps in
    // only after five, long after a sound opening has ended.
    orlentis::testing::FifoWatchdog watchdog(fifos, 5000);
    EditorServices services = EditorServices::standard();
    services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
    QUndoStack stack;
    QObject context;
    std::vector<std::optional<EditorLoader::LoadResult>> results(count);
    for (int i = 0; i < count; ++i)
        EditorLoader::load(bundles[i], &stack, services, &context,
            [&results, i](EditorLoader::LoadResult r) { results[i] = std::move(r); });
    // While they open, the threads Qt's painting waits on stay free.
    std::atomic<bool> painterThreadRan = false;
    QThreadPool::globalInstance()->start([&] { painterThreadRan = true; });
    EXPECT_TRUE(orlentis::testing::waitUntil([&] { return painterThreadRan.load(); }));
    ASSERT_TRUE(orlentis::testing::waitUntil(
        [&] { return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }); }, 60000))
        << "still opening";
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(results[i]->model) << results[i]->errorMessage.toStdString();
        EXPECT_TRUE(results[i]->model->player()->currentItem()) << "no preview";
        // The edit keeps what it names; only the pictures and sound are left out.
        EXPECT_EQ(results[i]->model->edit().background.fill.path, "backgrounds/picture.png");
        EXPECT_EQ(results[i]->model->edit().audio.clips.size(), 1);
    }
    EditorModel* model = results[0]->model.get();
    model->imports().setBackgroundImage(chosen);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->alerts().errorMessage().has_value(); }));
    EXPECT_EQ(*model->alerts().errorMessage(), "Couldn't add the image: \u201Cchosen.png\u201D is not a regular file.");
    model->alerts().setErrorMessage(std::nullopt);
    model->imports().addAudio(chosen, 0);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->alerts().errorMessage().has_value(); }));
    EXPECT_EQ(*model->alerts().errorMessage(), "Couldn't add the sound: \u201Cchosen.png\u201D is not a regular file.");
    EXPECT_FALSE(watchdog.released()) << "something waited on a FIFO";
    for (auto& result : results)
        result->model->close();
}

TEST(EditorModelLoading, AFailedFirstBuildStillGivesAModel)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    QObject context;
    std::optional<EditorLoader::LoadResult> result;
    EditorLoader::load(bundle.path, &stack, fakes.make(), &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return fakes.builds.pending.size() == 1; }));
    fakes.builds.fail(0, "The recording has no readable screen track.");
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->model);
    EXPECT_EQ(result->model->alerts().errorMessage(), "The recording has no readable screen track.");
    EXPECT_FALSE(result->model->player()->currentItem());
    EXPECT_EQ(result->model->currentTime(), 0);
}

TEST(EditorModelLoading, TimesOutsideTheRecordingAreClampedOnLoad)
{
    // Start after end, end beyond the recording, a zoom past its end.
    BundleFolder bundle;
    EditModel edit(10, true, Background::none());
    edit.segments = {SourceRange(0, 4, 1), SourceRange(6, 3, 1), SourceRange(5, 50, 2)};
    edit.zooms = {ZoomSegment(QUuid::createUuid(), 12, 14, 2, ZoomSegment::Focus::followPointer())};
    edit.audio.mutes = {SourceRange(-3, 1, 1)};
    edit.save(bundle.path);

    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    const QList<SourceRange> expected {SourceRange(0, 4, 1), SourceRange(5, 10, 2)};
    EXPECT_EQ(model->edit().segments, expected);
    EXPECT_TRUE(model->edit().zooms.isEmpty());
    EXPECT_EQ(model->edit().audio.mutes, QList<SourceRange>({SourceRange(0, 1, 1)}));
    EXPECT_DOUBLE_EQ(model->edit().outputDuration(), 6.5);
}

// A hand-edited edit.json whose times lie near 1e17 s: they are kept to the
// screen track's measured length before they become media times (which
// cannot hold them), and the waveform covers that length, not the stored one.
TEST(EditorModelLoading, TimesFarBeyondTheRecordingAreKeptToItsMeasuredLength)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Far.orrec");
    orlentis::testing::writeRecordedBundle(bundle, {.seconds = 2, .fps = 15, .screenSize = {320, 180}, .camera = false});
    EditModel edit(1e17, true, Background::none());
    edit.segments = {SourceRange(0, 1e17, 1)};
    edit.audio.mutes = {SourceRange(1, 1e17, 1)};
    edit.save(bundle);

    EditorServices services = EditorServices::standard();
    services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
    QUndoStack stack;
    QString failure;
    const std::unique_ptr<EditorModel> model = loadModel(bundle, &stack, services, &failure, 60000);
    ASSERT_TRUE(model) << failure.toStdString();
    EXPECT_NEAR(model->edit().sourceDuration, 2, 0.1);
    EXPECT_NEAR(model->edit().outputDuration(), 2, 0.1);
    ASSERT_TRUE(model->player()->currentItem());
    EXPECT_NEAR(ticks::toSeconds(model->player()->currentItem()->duration), 2, 0.1);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !model->waveform().empty(); }, 60000));
    EXPECT_LE(model->waveform().size(), size_t(std::ceil(2.1 / EditorModel::waveformBucket)));
    model->close();
}

TEST(EditClamp, MendsNumbersThatAreNotFinite)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    EditModel edit;
    edit.sourceDuration = nan;
    edit.segments = {SourceRange(0, 6, 1), SourceRange(nan, 8, 1), SourceRange(2, inf, 1)};
    edit.audio.clips = {AudioClip(QUuid::createUuid(), "audio/a.mp3", "a", nan, 3, 1)};
    edit.zooms = {ZoomSegment(QUuid::createUuid(), 1, 2, nan, ZoomSegment::Focus::followPointer())};
    const EditModel mended = clampedEdit(edit);
    EXPECT_EQ(mended.sourceDuration, 6);
    EXPECT_EQ(mended.segments, QList<SourceRange>({SourceRange(0, 6, 1)}));
    EXPECT_TRUE(mended.audio.clips.isEmpty());
    ASSERT_EQ(mended.zooms.size(), 1);
    EXPECT_EQ(mended.zooms[0].scale, ZoomSegment::defaultScale);

    // Nothing kept at all: the whole recording plays.
    EditModel empty(5, true, Background::none());
    empty.segments = {SourceRange(7, 9, 1)};
    EXPECT_EQ(clampedEdit(empty).segments, QList<SourceRange>({SourceRange(0, 5, 1)}));

    const EditModel sound(5, true, Background::none());
    EXPECT_EQ(clampedEdit(sound), sound);
    EXPECT_EQ(clampedEdit(sound, 5), sound);
    EXPECT_EQ(clampedEdit(sound, 6), sound);
    EXPECT_EQ(clampedEdit(sound, std::nullopt), sound);
}

// Every number that an inspector control sets reads back inside that
// control's range, whatever the file held; values inside stay exactly.
TEST(EditClamp, KeepsEveryControlsValueInItsRange)
{
    using Set = std::function<void(EditModel&, double)>;
    using Get = std::function<double(const EditModel&)>;
    struct Case {
        const char* name;
        Set set;
        Get get;
        double lower;
        double upper;
    };
    const QList<Case> cases {
        {"padding", [](EditModel& e, double v) { e.background.padding = v; },
            [](const EditModel& e) { return e.background.padding; }, 0, 0.3},
        {"corners", [](EditModel& e, double v) { e.background.cornerRadius = v; },
            [](const EditModel& e) { return e.background.cornerRadius; }, 0, 0.1},
        {"shadow", [](EditModel& e, double v) { e.background.shadow = v; },
            [](const EditModel& e) { return e.background.shadow; }, 0, 1},
        {"blur", [](EditModel& e, double v) { e.background.blur = v; },
            [](const EditModel& e) { return e.background.blur; }, 0, 1},
        {"colour", [](EditModel& e, double v) { e.background.fill = Background::Fill::solid(RGBA(v, 0.5, v, v)); },
            [](const EditModel& e) { return e.background.fill.color.red; }, 0, 1},
        {"camera size", [](EditModel& e, double v) { e.camera.size = v; },
            [](const EditModel& e) { return e.camera.size; }, 0.1, 0.5},
        {"camera roundness", [](EditModel& e, double v) { e.camera.roundness = v; },
            [](const EditModel& e) { return e.camera.roundness; }, 0, 0.5},
        {"camera centre", [](EditModel& e, double v) { e.camera.center = {v, v}; },
            [](const EditModel& e) { return e.camera.center.y; }, 0, 1},
        {"pointer size", [](EditModel& e, double v) { e.pointer.scale = v; },
            [](const EditModel& e) { return e.pointer.scale; }, 0.5, 3},
        {"pointer smoothing", [](EditModel& e, double v) { e.pointer.smoothing = v; },
            [](const EditModel& e) { return e.pointer.smoothing; }, 0, 1},
        {"caption size", [](EditModel& e, double v) { e.captions.scale = v; },
            [](const EditModel& e) { return e.captions.scale; }, 0.5, 2},
        {"volume", [](EditModel& e, double v) { e.audio.volume = v; },
            [](const EditModel& e) { return e.audio.volume; }, 0, 2},
        {"sound volume",
            [](EditModel& e, double v) { e.audio.clips = {AudioClip(QUuid::createUuid(), "audio/a.m4a", "a", 1, 2, v)}; },
            [](const EditModel& e) { return e.audio.clips.at(0).volume; }, 0, 2},
        {"zoom",
            [](EditModel& e, double v) {
                e.zooms = {ZoomSegment(QUuid::createUuid(), 1, 3, v, ZoomSegment::Focus::followPointer())};
            },
            [](const EditModel& e) { return e.zooms.at(0).scale; }, 1.1, 4},
        {"zoom focus",
            [](EditModel& e, double v) {
                e.zooms = {ZoomSegment(QUuid::createUuid(), 1, 3, 2, ZoomSegment::Focus::at({v, 0.5}))};
            },
            [](const EditModel& e) { return e.zooms.at(0).focus.point.x; }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double inside = (c.lower + c.upper) / 2;
        for (const auto& [stored, expected] : {std::pair {1e308, c.upper}, std::pair {-1e308, c.lower},
                 std::pair {-2.0, c.lower}, std::pair {0.0, c.lower}, std::pair {1e300, c.upper},
                 std::pair {inside, inside}}) {
            EditModel edit(10, true, Background::none());
            c.set(edit, stored);
            // As a hand-edited file holds it.
            const EditModel mended = clampedEdit(EditModel::decode(edit.encode()));
            EXPECT_EQ(c.get(mended), expected) << stored;
            EXPECT_EQ(clampedEdit(mended), mended);
        }
    }
}

// The measured length of the recording bounds the stored source duration.
TEST(EditClamp, KeepsTimesToTheRecordingsLength)
{
    EditModel edit(1e17, true, Background::none());
    edit.segments = {SourceRange(0, 4, 1), SourceRange(1e17, 1e17 + 5, 2), SourceRange(6, 1e17, 0.5)};
    edit.audio.mutes = {SourceRange(1e16, 1e17, 1)};
    edit.zooms = {ZoomSegment(QUuid::createUuid(), 5, 1e17, 2, ZoomSegment::Focus::followPointer())};
    const EditModel mended = clampedEdit(edit, 8);
    EXPECT_EQ(mended.sourceDuration, 8);
    EXPECT_EQ(mended.segments, QList<SourceRange>({SourceRange(0, 4, 1), SourceRange(6, 8, 0.5)}));
    EXPECT_TRUE(mended.audio.mutes.isEmpty());
    ASSERT_EQ(mended.zooms.size(), 1);
    EXPECT_EQ(mended.zooms[0].end, 8);
    // A length that is no number, or none, bounds nothing.
    EXPECT_EQ(clampedEdit(edit, std::nan("")).sourceDuration, 1e17);
    EXPECT_EQ(clampedEdit(edit, 0).sourceDuration, 1e17);
}

TEST(EditorModelSettings, StoredStringsReadWithFallbacksAndTheFrameRateRule)
{
    using F = ExportSettings::Format;
    using S = ExportSettings::Size;
    struct Case {
        QVariant format, size, fps;
        ExportSettings expected;
    };
    const QVariant none;
    const std::vector<Case> cases {
        {none, none, none, {F::mp4, S::fullHD, std::nullopt}},
        {"mov", "4K", 60, {F::mov, S::uhd, 60}},
        {"gif", "720p", 15, {F::gif, S::hd, 15}},
        {"gif", "original", 60, {F::gif, S::original, std::nullopt}}, // never reaches the exporter
        {"GIF", "1080p", 15, {F::mp4, S::fullHD, std::nullopt}}, // case matters; MP4 drops 15
        {"mp4", "", 30, {F::mp4, S::fullHD, 30}},
        {"mp4", "8K", -5, {F::mp4, S::fullHD, std::nullopt}},
        {"webm", "720P", 0, {F::mp4, S::fullHD, std::nullopt}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
        if (c.format.isValid())
            store.setValue(EditorModel::formatKey, c.format);
        if (c.size.isValid())
            store.setValue(EditorModel::sizeKey, c.size);
        if (c.fps.isValid())
            store.setValue(EditorModel::fpsKey, c.fps);
        EXPECT_EQ(EditorModel::readSettings(store), c.expected)
            << c.format.toString().toStdString() << " " << c.size.toString().toStdString() << " "
            << c.fps.toString().toStdString();
    }
}

TEST(EditorModelSettings, AssigningAppliesTheFrameRateRuleAndWritesTheKeys)
{
    using F = ExportSettings::Format;
    using S = ExportSettings::Size;
    struct Case {
        ExportSettings assigned;
        std::optional<int> fps;
    };
    const std::vector<Case> cases {
        {{F::mov, S::hd, 24}, std::nullopt},
        {{F::gif, S::hd, 30}, std::nullopt},
        {{F::gif, S::hd, 24}, 24},
        {{F::gif, S::hd, 15}, 15},
        {{F::mp4, S::hd, 29}, std::nullopt},
        {{F::mp4, S::hd, 30}, 30},
        {{F::mov, S::original, 60}, 60},
    };
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    for (const Case& c : cases) {
        model->setSettings(c.assigned);
        EXPECT_EQ(model->settings().fps, c.fps);
        EXPECT_EQ(fakes.settings->value(EditorModel::formatKey).toString(), rawValue(c.assigned.format));
        EXPECT_EQ(fakes.settings->value(EditorModel::fpsKey).toInt(), c.fps.value_or(0));
    }
    // An equal value notifies nobody but is written again.
    QSignalSpy spy(model.get(), &EditorModel::settingsChanged);
    fakes.settings->remove(EditorModel::sizeKey);
    model->setSettings(model->settings());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(fakes.settings->value(EditorModel::sizeKey).toString(), "original");
}

TEST(EditorModelSelection, SegmentAndZoomSelectionsExcludeEachOther)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    const QUuid zoom = QUuid::createUuid();
    model->setSelectedSegment(0);
    model->setSelectedZoom(zoom);
    EXPECT_EQ(model->selectedSegment(), std::nullopt);
    model->setSelectedSegment(1);
    EXPECT_EQ(model->selectedZoom(), std::nullopt);
    model->setSelectedZoom(std::nullopt); // clearing one leaves the other
    EXPECT_EQ(model->selectedSegment(), 1);
}

TEST(EditorModelPreview, OnlyTheNewestOfOverlappingBuildsCounts)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    const auto first = model->player()->currentItem();

    // Two builds; the older finishes last and is dropped.
    std::vector<bool> results;
    model->rebuild([&](bool newest) { results.push_back(newest); });
    model->rebuild([&](bool newest) { results.push_back(newest); });
    ASSERT_EQ(fakes.builds.pending.size(), 2u);
    fakes.builds.succeed(1);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return results.size() == 1; }));
    const auto second = model->player()->currentItem();
    EXPECT_NE(second, first);
    fakes.builds.succeed(0);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool> {true, false}));
    EXPECT_EQ(model->player()->currentItem(), second);

    // A superseded failure says nothing; the newest failure does, keeping the item.
    results.clear();
    model->rebuild([&](bool newest) { results.push_back(newest); });
    model->rebuild([&](bool newest) { results.push_back(newest); });
    fakes.builds.fail(2, "old failure");
    fakes.builds.fail(3, "new failure");
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool> {false, true}));
    EXPECT_EQ(model->alerts().errorMessage(), "new failure");
    EXPECT_EQ(model->player()->currentItem(), second);
}

TEST(EditorModelPreview, SeekClampsAndPlayNearTheEndStartsOver)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    model->seek(-3);
    EXPECT_EQ(model->currentTime(), 0);
    model->seek(99);
    EXPECT_EQ(model->currentTime(), 10);

    struct Case {
        double at;
        double startsFrom;
    };
    for (const Case& c : std::vector<Case> {{9.96, 0}, {10, 0}, {9.9, 9.9}, {4, 4}}) {
        model->seek(c.at);
        model->togglePlay();
        EXPECT_TRUE(model->isPlaying());
        EXPECT_NEAR(model->currentTime(), c.startsFrom, 0.03) << c.at;
        model->togglePlay();
        EXPECT_FALSE(model->isPlaying());
    }
}

TEST(EditorModelPreview, FilmStripTimesAndRecordedSound)
{
    const QList<double> two = EditorModel::filmStripTimes(2);
    ASSERT_EQ(two.size(), 20);
    EXPECT_DOUBLE_EQ(two.last(), 19 * 0.1);
    const QList<double> long_ = EditorModel::filmStripTimes(96);
    ASSERT_EQ(long_.size(), 48);
    EXPECT_DOUBLE_EQ(long_[1], 2);
    EXPECT_TRUE(EditorModel::filmStripTimes(0).isEmpty());

    RecordingManifest manifest;
    EXPECT_FALSE(EditorModel::hasAudio(manifest));
    manifest.tracks.insert("mic", RecordingManifest::Track {"mic.m4a", std::nullopt, {}, {}, {}});
    EXPECT_FALSE(EditorModel::hasAudio(manifest));
    manifest.tracks.insert("system", RecordingManifest::Track {"system.m4a", 2.0, {}, {}, {}});
    EXPECT_TRUE(EditorModel::hasAudio(manifest));
}

TEST(EditorModelPreview, ClosingTwiceDoesNoHarm)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    model->togglePlay();
    model->close();
    EXPECT_FALSE(model->hasTimeObserver());
    EXPECT_EQ(model->player()->rate(), 0);
    model->close();
    EXPECT_FALSE(model->hasTimeObserver());
}

TEST(EditorModelPreview, PicturesAreDrawnAtTheViewSizeAtMost1080)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    auto model = loadModel(bundle.path, &stack, fakes);
    ASSERT_TRUE(model);
    struct Case {
        QSize view;
        QSize rendered;
    };
    // The recording is 1920 × 1080 with 10 % padding (the fake presets): a 1920 × 1080 canvas.
    const std::vector<Case> cases {
        {{960, 540}, {960, 540}},
        {{800, 900}, {800, 450}},
        {{3840, 2160}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        const size_t before = fakes.builds.pending.size();
        model->setPreviewViewSize(c.view);
        ASSERT_EQ(fakes.builds.pending.size(), before + 1) << c.view.width();
        EXPECT_EQ(fakes.builds.pending.back().request.renderSize, c.rendered);
        fakes.builds.succeed(fakes.builds.pending.size() - 1);
    }
    const size_t before = fakes.builds.pending.size();
    model->setPreviewViewSize({3000, 2000}); // the same drawing size: no build
    EXPECT_EQ(fakes.builds.pending.size(), before);
}

// The sound server goes away while the editor plays, so that the sound's
// thread meets the error: the player stops, the editor's alert says why,
// and the editor lives on and plays again without sound.
TEST(EditorModelPlaying, ASoundServerThatEndsWhilePlayingIsToldInTheAlert)
{
    orlentis::testing::EndingSoundServer server;
    if (!server.isInstalled())
        GTEST_SKIP() << server.failure();
    ASSERT_TRUE(server.isRunning()) << server.failure();
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Playing.orrec");
    orlentis::testing::writeRecordedBundle(bundle, {.seconds = 4, .fps = 15, .screenSize = {320, 180}});
    const EditorServices services = EditorServices::standard(); // with the real sound output
    QUndoStack stack;
    QObject context;
    std::optional<EditorLoader::LoadResult> result;
    EditorLoader::load(bundle, &stack, services, &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_TRUE(result->model) << result->errorMessage.toStdString();
    EditorModel& model = *result->model;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.player()->currentItem() != nullptr; }, 20000));

    model.togglePlay();
    ASSERT_TRUE(model.player()->hasSoundClock());
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.currentTime() > 0.3; }));
    server.kill();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.alerts().errorMessage().has_value(); }, 20000));
    EXPECT_EQ(model.alerts().errorMessage()->toStdString(), "Playback stopped: The sound server stopped.");
    EXPECT_FALSE(model.isPlaying());

    model.alerts().clearErrorMessage();
    const double stoppedAt = model.currentTime();
    model.togglePlay();
    EXPECT_FALSE(model.player()->hasSoundClock());
    EXPECT_TRUE(orlentis::testing::waitUntil([&] { return model.currentTime() > stoppedAt + 0.2; }));
    EXPECT_FALSE(model.alerts().errorMessage().has_value());
    model.close();
}
