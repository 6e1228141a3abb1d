// The editor view: the alert that follows the model's message, when the
// camera and zoom-focus overlays are there, moving the camera bubble and
// setting a zoom's focus with the mouse; and pictures of a whole editor
// window on a generated recording at the usual and at the smallest size.
#include "EditorViewFixture.h"

#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/testing/Printing.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "EditorUI/views/ClipView.h"
#include "EditorUI/views/EditorView.h"
#include "EditorUI/PreviewPlayer.h"
#include "EditorUI/testing/StillScreen.h"
#include "views/PreviewGeometry.h"
#include "views/PreviewOverlays.h"
#include "views/RecordingNoticeBanner.h"
#include "views/TimelineStrip.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

RecordingManifest withCamera(std::optional<double> hostStart)
{
    RecordingManifest manifest = viewTestManifest();
    manifest.tracks.insert(QStringLiteral("camera"), {QStringLiteral("camera.mov"), hostStart, {}, {}, {}});
    return manifest;
}

TEST(EditorViewTest, AlertFollowsTheModelsMessage)
{
    ViewTestModel fixture;
    EditorModel& model = *fixture.model;
    EditorView view(model);
    view.resize(1200, 800);
    view.show();
    EXPECT_FALSE(view.alert());
    model.alerts().showFailure(FileError("Couldn't save the edit. The disk is full.", ENOSPC, "No space left on device"));
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->windowTitle(), "Editor");
    EXPECT_EQ(view.alert()->text(), "Couldn't save the edit. The disk is full.");
    EXPECT_EQ(view.alert()->detailedText(), "No space left on device");
    view.alert()->button(QMessageBox::Ok)->click();
    processEvents(10);
    EXPECT_FALSE(model.alerts().errorMessage());

    // Later messages wait behind the one shown; a message already waiting
    // is not queued again.
    model.alerts().setErrorMessage(QStringLiteral("Couldn't save the edit: No such file or directory"));
    model.alerts().setErrorMessage(QStringLiteral("The recording has no readable screen track."));
    model.alerts().setErrorMessage(QStringLiteral("Couldn't save the edit: No such file or directory"));
    model.alerts().showNotice(QStringLiteral("Something was set aside."));
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->text(), "Couldn't save the edit: No such file or directory");
    EXPECT_EQ(view.alert()->icon(), QMessageBox::Warning);
    view.alert()->button(QMessageBox::Ok)->click();
    processEvents(10);
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->text(), "The recording has no readable screen track.");
    view.alert()->reject(); // dismissed another way: gone as well
    processEvents(10);
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->text(), "Something was set aside.");
    EXPECT_EQ(view.alert()->icon(), QMessageBox::Information);
    view.alert()->button(QMessageBox::Ok)->click();
    processEvents(10);
    EXPECT_FALSE(view.alert());
    EXPECT_FALSE(model.alerts().errorMessage());
}

TEST(EditorViewTest, OverlaysAppearOnlyWhenTheyCanBeUsed)
{
    struct Case {
        const char* situation;
        RecordingManifest manifest;
        bool cameraVisible;
        std::optional<ZoomSegment::Focus> selectedZoom;
        bool camera, focus;
    };
    const auto fixed = ZoomSegment::Focus::at({0.3, 0.3});
    const QList<Case> cases = {
        {"no camera track", viewTestManifest(), true, std::nullopt, false, false},
        {"camera never started", withCamera(std::nullopt), true, std::nullopt, false, false},
        {"camera hidden", withCamera(0.5), false, std::nullopt, false, false},
        {"camera shown", withCamera(0.5), true, std::nullopt, true, false},
        {"zoom follows the pointer", viewTestManifest(), true, ZoomSegment::Focus::followPointer(), false, false},
        {"zoom at a fixed point", viewTestManifest(), true, fixed, false, true},
    };
    for (const Case& c : cases) {
        EditModel edit = threeClipEdit();
        edit.camera.visible = c.cameraVisible;
        ViewTestModel fixture(edit, c.manifest);
        EditorView view(*fixture.model);
        view.resize(1200, 800);
        view.show();
        if (c.selectedZoom) {
            EditModel zoomed = fixture.model->edit();
            const QUuid id = *zoomed.addZoom(2, 3, 2);
            zoomed.zooms[0].focus = *c.selectedZoom;
            fixture.model->commands().commit(zoomed, "Add Zoom");
            fixture.model->setSelectedZoom(id);
        }
        processEvents(10);
        EXPECT_EQ(view.preview()->cameraOverlay() != nullptr, c.camera) << c.situation;
        EXPECT_EQ(view.preview()->zoomOverlay() != nullptr, c.focus) << c.situation;
    }
}

TEST(EditorViewTest, DraggingTheBubbleMovesTheCameraInOneStep)
{
    ViewTestModel fixture(threeClipEdit(), withCamera(0.5));
    EditorModel& model = *fixture.model;
    EditorView view(model);
    view.resize(1200, 800);
    view.show();
    processEvents(10);
    CameraDragOverlay* bubble = view.preview()->cameraOverlay();
    ASSERT_TRUE(bubble);
    const QSizeF preview = view.preview()->picture()->size();
    const QRectF before = PreviewGeometry::cameraRect(model.edit().camera, preview);
    // Positions on the preview, which stays put while the bubble follows the
    // pointer; each event goes to the bubble where it stands then.
    auto on = [&](QPoint point) { return point - bubble->pos(); };
    const QPoint start = bubble->geometry().center();
    QTest::mousePress(bubble, Qt::LeftButton, {}, on(start));
    QTest::mouseMove(bubble, on(start + QPoint(5, 0))); // under 10 points: no drag yet
    EXPECT_TRUE(bubble->translation().isNull());
    QTest::mouseMove(bubble, on(start + QPoint(25, 0)));
    QTest::mouseMove(bubble, on(start + QPoint(50, 0)));
    EXPECT_EQ(bubble->translation(), QPointF(50, 0));
    EXPECT_TRUE(fixture.steps().isEmpty());
    QTest::mouseRelease(bubble, Qt::LeftButton, {}, on(start + QPoint(50, 0)));
    ASSERT_EQ(fixture.steps(), QStringList({"Move Camera"}));
    EXPECT_EQ(model.edit().camera.position, CameraLayout::Position::custom);
    EXPECT_NEAR(model.edit().camera.center.x, (before.center().x() + 50) / preview.width(), 0.01);
    fixture.undo.undo();
    EXPECT_EQ(model.edit().camera.position, CameraLayout::Position::bottomRight);

    // A press that never travels 10 points changes nothing.
    bubble = view.preview()->cameraOverlay();
    QTest::mousePress(bubble, Qt::LeftButton, {}, bubble->rect().center());
    QTest::mouseRelease(bubble, Qt::LeftButton, {}, bubble->rect().center() + QPoint(4, 4));
    EXPECT_EQ(fixture.undo.count(), 1);
}

TEST(EditorViewTest, ClickingTheScreenSetsTheSelectedZoomsFocus)
{
    EditModel edit = threeClipEdit();
    const QUuid id = *edit.addZoom(12, 3, 2); // the playhead (0) lies outside it
    edit.zooms[0].focus = ZoomSegment::Focus::at({0.2, 0.2});
    ViewTestModel fixture(edit);
    EditorModel& model = *fixture.model;
    EditorView view(model);
    view.resize(1200, 800);
    view.show();
    model.setSelectedZoom(id);
    model.seek(0);
    processEvents(10);
    ZoomFocusOverlay* overlay = view.preview()->zoomOverlay();
    ASSERT_TRUE(overlay);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->rect().center());
    ASSERT_EQ(fixture.steps(), QStringList({"Set Zoom Focus"}));
    EXPECT_NEAR(model.commands().zoom(id)->focus.point.x, 0.5, 0.01);
    EXPECT_NEAR(model.commands().zoom(id)->focus.point.y, 0.5, 0.01);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(1, 1)); // the top left corner
    EXPECT_NEAR(model.commands().zoom(id)->focus.point.x, 0, 0.01);
    EXPECT_NEAR(model.commands().zoom(id)->focus.point.y, 0, 0.01);
}

// The bundle's editor model with the real services (no sound device), loaded.
std::unique_ptr<EditorModel> loadWithRealServices(const QString& bundle, QUndoStack& undo)
{
    EditorServices services = EditorServices::standard();
    services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
    return editortest::loadModel(bundle, &undo, services, nullptr, 60000);
}

// The bundle renamed under an open editor: the change's save fails, then
// its preview build does; the save failure is what the alert shows, until
// it is dismissed, and the build's failure follows it.
TEST(EditorViewTest, SaveFailureStaysShownUntilDismissed)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Demo.orrec");
    TestBundle recording;
    recording.seconds = 2;
    recording.camera = false;
    writeTestBundle(bundle, recording);
    QUndoStack undo;
    const std::unique_ptr<EditorModel> model = loadWithRealServices(bundle, undo);
    ASSERT_TRUE(model);
    // The preview is built again at the view's size once that settles, a
    // moment after the view shows: that build is in, and the player has
    // drawn a picture of it (opening its files), before the rename, or it
    // would fail as well, and its failure might come after both alerts were
    // dismissed.
    const int loaded = model->buildGeneration();
    int replacedIn = loaded; // the newest build when the preview was last replaced
    bool drawn = false; // a picture of that preview
    QObject watch;
    QObject::connect(model->player(), &PreviewPlayer::currentItemChanged, &watch, [&] {
        replacedIn = model->buildGeneration();
        drawn = false;
    });
    QObject::connect(model->player(), &PreviewPlayer::frameChanged, &watch, [&] { drawn = true; });
    EditorView view(*model);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return model->buildGeneration() > loaded && replacedIn == model->buildGeneration() && drawn; }, 30000));

    ASSERT_TRUE(QDir().rename(bundle, dir.filePath("Renamed.orrec")));
    Background background = model->edit().background;
    background.fill = Background::gradientPresets().at(1).second.fill;
    model->commands().setBackground(background, "Change Background");
    const auto queuedTexts = [&] {
        std::string texts;
        for (const EditorAlert& alert : model->alerts().queued())
            texts += alert.text.toStdString() + " | " + alert.details.toStdString() + "\n";
        return texts;
    };
    ASSERT_TRUE(waitUntil([&] { return model->alerts().queued().size() == 2; }, 30000)) << queuedTexts();
    ASSERT_TRUE(view.alert());
    // The folder went with the rename: said as such, the system's words a click away.
    EXPECT_EQ(view.alert()->text(), "Couldn't save the edit. The folder no longer exists.");
    EXPECT_TRUE(view.alert()->detailedText().contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << view.alert()->detailedText().toStdString();
    const QString buildFailure = model->alerts().queued().at(1).text;
    processEvents(200);
    EXPECT_EQ(view.alert()->text(), "Couldn't save the edit. The folder no longer exists.");

    view.alert()->button(QMessageBox::Ok)->click();
    processEvents(10);
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->text(), buildFailure);
    view.alert()->button(QMessageBox::Ok)->click();
    processEvents(10);
    EXPECT_FALSE(model->alerts().errorMessage()) << model->alerts().errorMessage()->toStdString();
    model->close();
}

// A recording whose edit.json is damaged opens with the notice of what was
// set aside and where, over the editor window (a picture of both is left
// in the test artifacts), and the notice goes once it is dismissed.
TEST(EditorViewTest, NoticeOfASetAsideEditOverTheEditorWindow)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Recording 2025-01-31 at 09.15.00.orrec");
    editortest::writeRecordingWithEditFile(bundle, "{\"sourceDuration\": ", {640, 360}, 3);
    QUndoStack undo;
    const std::unique_ptr<EditorModel> model = loadWithRealServices(bundle, undo);
    ASSERT_TRUE(model);
    EditorView view(*model);
    const QSize size(1200, 760);
    view.resize(size);
    view.show();
    waitUntil([&] { return !model->player()->currentFrame().isNull(); }, 5000);
    processEvents(200);
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->icon(), QMessageBox::Information);
    EXPECT_TRUE(view.alert()->text().contains("“edit (unreadable).json”")) << view.alert()->text().toStdString();
    EXPECT_TRUE(view.alert()->text().contains(bundle));

    // The window with the notice over it, where it shows.
    QImage shot = renderWidget(&view, size);
    {
        QPainter painter(&shot);
        painter.fillRect(shot.rect(), QColor(0, 0, 0, 60));
        const QImage box = view.alert()->grab().toImage();
        const QPoint at((shot.width() - box.width()) / 2, std::max(0, (shot.height() - box.height()) / 3));
        painter.drawImage(at, box);
    }
    const QString path = screenshotPath(QStringLiteral("editor-set-aside-notice"));
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(distinctColours(shot), 50);

    view.alert()->button(QMessageBox::Ok)->click();
    processEvents(10);
    EXPECT_FALSE(view.alert());
    model->close();
}

// A whole editor window on a generated recording: preview with a background,
// a zoom and the camera; timeline with film strip, waveform, a zoom, a mute
// and a selected clip.
TEST(EditorViewTest, ScreenshotsOfAnEditorWindow)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Demo.orrec");
    TestBundle recording;
    recording.seconds = 8;
    recording.beepAt = 2;
    writeTestBundle(bundle, recording);

    QUndoStack undo;
    const std::unique_ptr<EditorModel> model = loadWithRealServices(bundle, undo);
    ASSERT_TRUE(model);

    EditModel edit = model->edit();
    edit.background = Background::gradientPresets().at(1).second;
    edit.camera.hideWhenZoomed = false; // both in one picture
    edit.split(4);
    const QUuid zoom = *edit.addZoom(1, 2.5, 2);
    edit.mute(5, 6.5);
    bool built = false;
    model->commands().commit(edit, "Set Up");
    model->rebuild([&](bool) { built = true; });
    ASSERT_TRUE(waitUntil([&] { return built && model->player()->currentItem(); }, 60000));
    model->setSelectedSegment(1);
    model->seek(1.8); // inside the zoom
    ASSERT_TRUE(waitUntil([&] { return !model->thumbnails().isEmpty() && !model->waveform().empty(); }, 60000));
    Q_UNUSED(zoom);

    EditorView view(*model);
    for (const auto& [name, size] : {std::pair {QStringLiteral("editor-window-1440x900"), QSize(1440, 900)},
             std::pair {QStringLiteral("editor-window-minimum"), QSize(900, 600)},
             std::pair {QStringLiteral("editor-window-1300x880"), QSize(1300, 880)}}) {
        view.resize(size);
        view.show();
        // The preview picture for the playhead arrives from the player's
        // worker; the picture is taken either way, the timeline being the
        // subject here.
        waitUntil([&] { return !model->player()->currentFrame().isNull(); }, 5000);
        processEvents(200);
        const QString path = saveScreenshot(&view, name, size);
        ASSERT_FALSE(path.isEmpty());
        const QImage shot(path);
        EXPECT_GT(distinctColours(shot), 50) << name.toStdString();
        EXPECT_GE(view.timeline()->height(), 202);
        // The picture reaches every edge of the preview: no row or column of
        // the black behind it shows (the background is a soft gradient, so
        // each edge is as bright as the line next to it).
        const QImage picture = view.preview()->picture()->grab().toImage();
        const int w = picture.width();
        const int h = picture.height();
        const auto dark = [&](QPoint edge, QPoint inside) { return qGray(picture.pixel(edge)) + 12 < qGray(picture.pixel(inside)); };
        EXPECT_FALSE(dark({w / 2, 0}, {w / 2, 1})) << name.toStdString() << ": top";
        EXPECT_FALSE(dark({w / 2, h - 1}, {w / 2, h - 2})) << name.toStdString() << ": bottom";
        EXPECT_FALSE(dark({0, h / 2}, {1, h / 2})) << name.toStdString() << ": left";
        EXPECT_FALSE(dark({w - 1, h / 2}, {w - 2, h / 2})) << name.toStdString() << ": right";
    }
    model->close();
}

// An editor window on a recording whose screen was still for long stretches,
// written by the recorder's own writers (dark, white from 1.02 s to 2.02 s,
// dark again): each film-strip tile shows what was on screen at its
// picture's time, as the preview does; a picture of the window is left in
// the test artifacts.
TEST(EditorViewTest, FilmStripOfAStillScreenBesideItsPreview)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Still.orrec");
    const RecordedBundle recipe = stillScreenRecording({640, 360});
    writeRecordedBundle(bundle, recipe);
    QUndoStack undo;
    const std::unique_ptr<EditorModel> model = loadWithRealServices(bundle, undo);
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return !model->thumbnails().isEmpty(); }, 60000));

    EditorView view(*model);
    const QSize size(1200, 760);
    const auto white = [](const QImage& image, QPoint at) { return qGray(image.pixel(at)) > 200; };
    for (const double playhead : {0.5, 1.5}) {
        SCOPED_TRACE(playhead);
        model->seek(playhead);
        view.resize(size);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return model->player()->currentFrameTime() == playhead; }, 10000));
        processEvents(200);
        const QImage shot = renderWidget(&view, size);
        const QImage preview = view.preview()->picture()->grab().toImage();
        EXPECT_EQ(white(preview, preview.rect().center()), recipe.flashing(playhead));

        // Each tile shows the picture whose time is the last film-strip time
        // not after the middle of the tile.
        const TimelineGeometry geometry = view.timeline()->geometry();
        const QList<EditorThumbnail>& thumbnails = model->thumbnails();
        const ClipView clip {model->edit().segments.first(), geometry.scale, &thumbnails, 16.0 / 9, false};
        const double block = geometry.x(model->edit().outputDuration());
        const QList<ClipView::Tile> tiles = clip.tiles(block, TimelineGeometry::clipHeight, 0, block);
        ASSERT_GE(tiles.size(), 4);
        for (const ClipView::Tile& tile : tiles) {
            const QPointF middle(tile.rect.center().x(), TimelineGeometry::clipsY + TimelineGeometry::clipHeight / 2);
            const QPoint inView = view.timeline()->viewport()->mapTo(&view, view.timeline()->viewportPoint(middle).toPoint());
            // The last tile is cut off by the block's end; the playhead covers its own tile.
            if (middle.x() >= block || std::abs(middle.x() - geometry.x(playhead)) < 4)
                continue;
            EXPECT_EQ(white(shot, inView), recipe.flashing(thumbnails[tile.thumbnail].time))
                << "tile at " << thumbnails[tile.thumbnail].time << " s";
        }
        if (playhead == 0.5) {
            EXPECT_FALSE(saveScreenshot(&view, QStringLiteral("editor-still-screen-film-strip"), size).isEmpty());
        }
    }
    model->close();
}

} // namespace

// The banner at the top of the editor says what happened while the
// recording was made, from its manifest: why it stopped and what was kept,
// each track's incidents with their time, and how much each track dropped.
TEST(RecordingNoticeBannerTest, SaysWhatTheManifestTellsOfTheRecording)
{
    using Track = RecordingManifest::Track;
    const auto track = [](std::optional<int64_t> appended, std::optional<int64_t> dropped, QList<RecordingManifest::Incident> incidents = {}) {
        Track t;
        t.file = QStringLiteral("x.mov");
        t.hostStart = 1.0;
        t.appended = appended;
        t.dropped = dropped;
        t.incidents = std::move(incidents);
        return t;
    };
    struct Case {
        const char* name;
        std::optional<QString> stopReason;
        QMap<QString, Track> tracks;
        std::optional<double> kept;
        QStringList lines;
    };
    const Case cases[] = {
        {"a recording that went as meant", std::nullopt, {{"screen", track(300, 0)}, {"mic", track(500, 0)}}, 10.0, {}},
        {"stopped by a full disk", QStringLiteral("Recording stopped: the disk is full."), {{"screen", track(300, 0)}}, 74.6,
            {"Recording stopped: the disk is full. What was recorded until then is kept: 1:14."}},
        {"a device gone and back, sound and pictures dropped", std::nullopt,
            {{"mic", track(480, 20, {{3.2, QStringLiteral("The microphone was disconnected.")}, {7.9, QStringLiteral("The microphone was connected again.")}})},
                {"screen", track(288, 12)}, {"system", track(999, 1)}},
            20.0,
            {"The microphone was disconnected at 0:03.", "The microphone was connected again at 0:07.", "Screen: 12 of 300 pictures were dropped.",
                "System Sound: less than 1% of its sound was dropped.", "Microphone: 4% of its sound was dropped."}},
        {"stopped, after two incidents on one track", QStringLiteral("Recording stopped: the display was disconnected."),
            {{"camera", track(90, 0, {{61.9, QStringLiteral("The camera stopped sending pictures")}, {75, QStringLiteral("The camera came back.")}})}},
            std::nullopt,
            {"Recording stopped: the display was disconnected.", "The camera stopped sending pictures at 1:01.",
                "The camera came back at 1:15."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingManifest manifest;
        manifest.stopReason = c.stopReason;
        manifest.tracks = c.tracks;
        EXPECT_EQ(RecordingNoticeBanner::lines(manifest, c.kept), c.lines);
        const RecordingNoticeBanner banner(manifest, c.kept);
        EXPECT_EQ(banner.isHidden(), c.lines.isEmpty());
        EXPECT_EQ(banner.text(), c.lines.join('\n'));
    }
}
