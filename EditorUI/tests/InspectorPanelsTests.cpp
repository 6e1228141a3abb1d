// The inspector's panels driven offscreen over an editor model: each control
// shows the edit's value, each change is exactly one undo step under its
// name, an unchanged value leaves none, and controls are disabled where the
// edit or the recording rules them out.
#include "EditorUI/testing/InspectorFixture.h"

#include "OrlentisUI/FormSection.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "inspector/AudioPanel.h"
#include "inspector/BackgroundPanel.h"
#include "inspector/CameraPanel.h"
#include "inspector/CommitSlider.h"
#include "inspector/CustomColorPicker.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "inspector/ExportPanel.h"
#include "inspector/ExportSummary.h"
#include "inspector/InspectorSegments.h"
#include "inspector/PointerPanel.h"
#include "inspector/TranscriptPanel.h"
#include "inspector/WallpaperLibrary.h"
#include "inspector/ZoomPanel.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextLayout>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

// --- Pointer -------------------------------------------------------------

TEST(PointerPanel, EachControlIsOneNamedStep)
{
    // The panel works on the fixture's model, whose changes land on the fixture's undo stack. That
    // is where the steps are counted.
    InspectorFixture f;
    PointerPanel panel(*f.model);
    EXPECT_TRUE(panel.showToggle()->isChecked());
    EXPECT_EQ(panel.sizeSlider()->valueText(), orlentis::testing::shownNumbers(QString::fromUtf8("1.0×")));
    EXPECT_EQ(panel.smoothingSlider()->valueText(), QStringLiteral("40%"));
    EXPECT_FALSE(panel.hideWhenIdleToggle()->isChecked());
    EXPECT_EQ(panel.effectSegments()->selectedIndex(), 1); // Ripple
    EXPECT_EQ(panel.effectSegments()->labels(), QStringList({"None", "Ripple", "Highlight"}));

    // One gesture, the name its undo step must have, and a test of the pointer style afterwards.
    // The gestures run later, one at a time, against the same panel.
    struct Step {
        std::function<void()> act;
        const char* name;
        std::function<bool(const EditModel::PointerStyle&)> check;
    };
    // The order matters: each step starts from what the last one left, and a hidden pointer
    // disables the other controls. Hiding it therefore comes last, and showing it again lets the
    // unchanged values below be tried.
    const Step steps[] = {
        {[&] { drag(panel.sizeSlider(), 2.5); }, "Change Pointer Size", [](auto& p) { return std::abs(p.scale - 2.5) < 1e-9; }},
        {[&] { drag(panel.smoothingSlider(), 0.8); }, "Change Pointer Smoothing", [](auto& p) { return std::abs(p.smoothing - 0.8) < 1e-9; }},
        {[&] { panel.hideWhenIdleToggle()->click(); }, "Hide Idle Pointer", [](auto& p) { return p.hideWhenIdle; }},
        {[&] { panel.hideWhenIdleToggle()->click(); }, "Show Idle Pointer", [](auto& p) { return !p.hideWhenIdle; }},
        {[&] { panel.effectSegments()->segment(2)->click(); }, "Change Click Effect",
            [](auto& p) { return p.clickEffect == EditModel::PointerStyle::ClickEffect::highlight; }},
        {[&] { panel.showToggle()->click(); }, "Hide Pointer", [](auto& p) { return !p.visible; }},
        {[&] { panel.showToggle()->click(); }, "Show Pointer", [](auto& p) { return p.visible; }},
    };
    int count = 0;
    for (const Step& step : steps) {
        step.act();
        ++count;
        // The count must rise by exactly one for each gesture. Stopping here keeps the text lookup
        // below, which counts from 0, within the stack.
        ASSERT_EQ(f.undo.count(), count) << step.name;
        EXPECT_EQ(f.undo.text(count - 1), QString::fromUtf8(step.name));
        EXPECT_TRUE(step.check(f.model->edit().pointer)) << step.name;
    }
    EXPECT_EQ(panel.sizeSlider()->valueText(), orlentis::testing::shownNumbers(QString::fromUtf8("2.5×")));

    // Unchanged values leave nothing.
    dragInPlace(panel.sizeSlider());
    // The marked segment still reports its click, so something after it has to compare the value
    // with the edit and leave out the empty step.
    panel.effectSegments()->segment(2)->click();
    EXPECT_EQ(f.undo.count(), count);

    // Undo returns the size in one step, and the panel shows it.
    while (f.undo.index() > 1)
        f.undo.undo();
    // The loop leaves only the first step applied, the change of size to 2.5. This takes that one
    // back, so the scale returns to 1 in a single undo.
    f.undo.undo();
    EXPECT_EQ(f.model->edit().pointer.scale, 1);
    EXPECT_EQ(panel.sizeSlider()->valueText(), orlentis::testing::shownNumbers(QString::fromUtf8("1.0×")));
}

TEST(PointerPanel, HiddenPointerDisablesEverythingButTheToggle)
{
    // The false makes the pointer hidden from the start, so the panel has to disable its controls
    // when it is built, not only on a click.
    EditModel edit(60, false, Background::none());
    InspectorFixture f({}, edit);
    PointerPanel panel(*f.model);
    screenshot(&panel, QStringLiteral("inspector-pointer-hidden"));
    EXPECT_FALSE(panel.showToggle()->isChecked());
    EXPECT_TRUE(panel.showToggle()->isEnabled());
    // The casts bring the different control types to one pointer type, which the braced list
    // needs.
    for (QWidget* control : {static_cast<QWidget*>(panel.sizeSlider()), static_cast<QWidget*>(panel.smoothingSlider()),
             static_cast<QWidget*>(panel.hideWhenIdleToggle()), static_cast<QWidget*>(panel.effectSegments())})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    // The panel has to enable the rest straight from this click, and showing the pointer must stay
    // a single step.
    panel.showToggle()->click();
    EXPECT_TRUE(panel.sizeSlider()->isEnabled());
    EXPECT_EQ(f.steps(), QStringList({"Show Pointer"}));
    screenshot(&panel, QStringLiteral("inspector-pointer"));
}

// Where the desktop drew the pointer into the picture (a Wayland recording:
// no pointer moves in the bundle), the panel does not promise to change it.
TEST(PointerPanel, SaysWhetherThePointerWasRecordedApartFromThePicture)
{
    // An empty showsPointer stands for a manifest without that entry. Recorded moves decide first,
    // whatever the entry says. Without them, an empty entry reads like true, and only a clear
    // false means that no pointer was recorded.
    const struct {
        const char* what;
        bool moves;
        std::optional<bool> showsPointer;
        const char* says;
    } cases[] = {
        {"moves recorded", true, true, "The pointer was recorded separately"},
        {"moves recorded, pointer not shown while recording", true, false, "The pointer was recorded separately"},
        {"drawn into the picture", false, true, "The pointer is part of the recorded picture"},
        {"an older manifest, drawn into the picture", false, std::nullopt, "The pointer is part of the recorded picture"},
        {"not recorded", false, false, "The pointer wasn\u2019t recorded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InspectorFixture f;
        RecordingManifest manifest = f.model->manifest();
        manifest.showsPointer = c.showsPointer;
        QList<PointerTrack::Event> events;
        if (c.moves) {
            for (double t : {0.1, 0.2}) {
                PointerTrack::Event move;
                move.t = 10 + t;
                move.type = QStringLiteral("move");
                // Gives 10 and then 20, so the two events are at different places and the track
                // holds a real movement.
                move.x = 100 * t;
                move.y = 50;
                events.append(move);
            }
        }
        // A second model is needed because the pointer track is part of the resources handed over
        // on construction. It borrows the fixture's bundle, undo stack and fakes, so the fixture
        // has to outlive it.
        EditorModel model(OpenedRecording {f.bundle, manifest}, EditModel(60, true, Background::none()),
            std::make_shared<const SceneResources>(PointerTrack(events, manifest), QHash<QString, std::shared_ptr<const render::Canvas>>()),
            &f.undo, f.fakes.make());
        PointerPanel panel(model);
        const auto sections = panel.findChildren<FormSection*>();
        ASSERT_FALSE(sections.isEmpty());
        // Only the opening words are compared, which is enough to tell the three cases apart and
        // leaves the rest of the sentence free to change.
        EXPECT_TRUE(sections.front()->footerLabel()->text().startsWith(QString::fromUtf8(c.says)))
            << sections.front()->footerLabel()->text().toStdString();
    }
}

// --- Camera ----------------------------------------------------------------

TEST(CameraPanel, WithoutCameraPicturesOnlyTheNoticeShows)
{
    for (bool hasTrackWithoutStart : {false, true}) {
        InspectorFixture f({.camera = false});
        RecordingManifest manifest = f.model->manifest();
        // The empty second field is the track's missing start. An entry like that must not count
        // as a camera, as a track without a start can't be placed in time.
        if (hasTrackWithoutStart)
            manifest.tracks.insert(QStringLiteral("camera"), {QStringLiteral("camera.mov"), std::nullopt, {}, {}, {}});
        EXPECT_FALSE(CameraPanel::hasCamera(manifest));
        CameraPanel panel(*f.model);
        // Without a camera these controls are not built at all, so the accessors give null or an
        // empty list and callers have to be ready for that.
        EXPECT_EQ(panel.showToggle(), nullptr);
        EXPECT_EQ(panel.presetMenu(), nullptr);
        EXPECT_TRUE(panel.positionButtons().isEmpty());
        // The notice has no accessor of its own, so it is looked for among all the labels by its
        // first words.
        bool notice = false;
        for (QLabel* label : panel.findChildren<QLabel*>())
            notice |= label->text().startsWith(QStringLiteral("This recording has no camera."));
        EXPECT_TRUE(notice);
        if (!hasTrackWithoutStart)
            screenshot(&panel, QStringLiteral("inspector-camera-none"), {340, 300});
    }
}

TEST(CameraPanel, ControlsCommitTheirStepsAndFollowVisibility)
{
    InspectorFixture f;
    CameraPanel panel(*f.model);
    screenshot(&panel, QStringLiteral("inspector-camera"));
    EXPECT_EQ(panel.sizeSlider()->valueText(), QStringLiteral("25%"));
    EXPECT_EQ(panel.roundnessSlider()->valueText(), QStringLiteral("40%"));
    // The buttons stand in a fixed order: 0 is top left, 1 top right and 3 bottom right. The tests
    // below rely on these indexes.
    EXPECT_TRUE(panel.positionButtons()[3]->isChecked()); // bottom right
    EXPECT_EQ(panel.positionButtons()[0]->toolTip(), QStringLiteral("topLeft"));

    // Roundness ends at 0.5 in the edit and is shown doubled, so 0.5 reads 100% and the 40% above
    // was 0.2.
    drag(panel.roundnessSlider(), 0.5);
    EXPECT_EQ(panel.roundnessSlider()->valueText(), QStringLiteral("100%"));
    drag(panel.sizeSlider(), 0.4);
    dragInPlace(panel.sizeSlider());
    panel.mirrorToggle()->click();
    panel.mirrorToggle()->click();
    panel.hideDuringZoomsToggle()->click();
    panel.positionButtons()[3]->click(); // already there
    panel.positionButtons()[0]->click();
    // Eight gestures leave six steps: the drag in place and the click on the corner already marked
    // add none. Mirroring has the same name both ways, while the zoom option is named after what
    // the click did.
    EXPECT_EQ(f.steps(), QStringList({"Change Camera Roundness", "Resize Camera", "Mirror Camera", "Mirror Camera", "Show Camera During Zooms", "Move Camera"}));
    EXPECT_TRUE(panel.positionButtons()[0]->isChecked());
    EXPECT_FALSE(panel.positionButtons()[3]->isChecked());

    // A dragged bubble: no corner marked; a corner keeps the dragged centre.
    EditModel dragged = f.model->edit();
    // This is how a bubble dragged on the preview is stored: the position says custom, and only
    // then does the centre count.
    dragged.camera.position = CameraLayout::Position::custom;
    dragged.camera.center = {0.3, 0.6};
    f.model->commands().commit(dragged, QStringLiteral("Move Camera"));
    for (QAbstractButton* button : panel.positionButtons())
        EXPECT_FALSE(button->isChecked());
    panel.positionButtons()[1]->click();
    EXPECT_EQ(f.model->edit().camera.position, CameraLayout::Position::topRight);
    // The dragged centre is kept though the corner now decides. Choosing a corner changes the
    // position alone.
    EXPECT_EQ(f.model->edit().camera.center, (NormalizedPoint {0.3, 0.6}));

    panel.showToggle()->click();
    EXPECT_EQ(f.steps().last(), QStringLiteral("Hide Camera"));
    for (QWidget* control : {static_cast<QWidget*>(panel.sizeSlider()), static_cast<QWidget*>(panel.roundnessSlider()),
             static_cast<QWidget*>(panel.mirrorToggle()), static_cast<QWidget*>(panel.hideDuringZoomsToggle()),
             static_cast<QWidget*>(panel.positionButtons()[0])})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(panel.showToggle()->isEnabled());
    // Unlike the controls above, the preset menu stays usable while the camera is hidden.
    ASSERT_TRUE(panel.presetMenu());
    EXPECT_TRUE(panel.presetMenu()->isEnabled());
    screenshot(&panel, QStringLiteral("inspector-camera-hidden"));
    panel.showToggle()->click();
    EXPECT_EQ(f.steps().last(), QStringLiteral("Show Camera"));
}

// --- Zoom ------------------------------------------------------------------

TEST(ZoomPanel, ListsAddsSelectsChangesAndDeletes)
{
    InspectorFixture f;
    ZoomPanel panel(*f.model);
    panel.resize(340, 600);
    panel.show();
    EXPECT_TRUE(panel.hint()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.rows().isEmpty());
    EXPECT_FALSE(panel.selectedSection()->isVisibleTo(&panel));
    screenshot(&panel, QStringLiteral("inspector-zoom-empty"));

    EditModel edit = f.model->edit();
    edit.zooms.append(ZoomSegment(QUuid::createUuid(), 12, 15, 1.8, ZoomSegment::Focus::followPointer()));
    // Goes past the panel's own button, so the row appears because the edit changed, and the new
    // zoom is not selected.
    f.model->commands().commit(edit, QStringLiteral("Add Zoom"));
    ASSERT_EQ(panel.rows().size(), 1);
    // The row gives the start and the length, not the end: from 12 to 15 reads as 00:12.0 and 3.0
    // s.
    EXPECT_EQ(ZoomPanel::rowText(f.model->edit(), f.model->edit().zooms[0]), orlentis::testing::shownNumbers(QString::fromUtf8("00:12.0 · 3.0 s")));
    EXPECT_EQ(panel.rows()[0]->findChild<QLabel*>(QStringLiteral("zoomScale"))->text(), orlentis::testing::shownNumbers(QString::fromUtf8("1.8×")));
    EXPECT_FALSE(panel.hint()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.selectedSection()->isVisibleTo(&panel)); // nothing selected yet

    // A click on the row selects the zoom and moves the playhead into it.
    f.recordSeeks();
    QTest::mouseClick(panel.rows()[0], Qt::LeftButton);
    ASSERT_EQ(f.model->selectedZoom(), f.model->edit().zooms[0].id);
    EXPECT_TRUE(panel.rows()[0]->property("selected").toBool());
    EXPECT_TRUE(panel.selectedSection()->isVisibleTo(&panel));
    ASSERT_FALSE(f.seeks.isEmpty());
    // Checks only that the playhead is not before the zoom's start, so the exact spot inside it
    // may be chosen freely.
    EXPECT_GE(f.seeks.last(), 12);
    EXPECT_EQ(panel.selectedSection()->footerLabel()->text(),
        QStringLiteral("The zoom follows the pointer, smoothed so small movements don't shake the picture."));
    screenshot(&panel, QStringLiteral("inspector-zoom"));

    drag(panel.scaleSlider(), 2.5);
    dragInPlace(panel.scaleSlider());
    // Segment 0 follows the pointer and 1 is a fixed point. Switching to fixed starts at the
    // middle of the picture, 0.5 by 0.5, until the preview is clicked.
    panel.focusSegments()->segment(1)->click();
    EXPECT_EQ(f.model->edit().zooms[0].focus, ZoomSegment::Focus::at({0.5, 0.5}));
    EXPECT_EQ(panel.selectedSection()->footerLabel()->text(), QStringLiteral("Click the preview to choose what to zoom in on."));
    panel.focusSegments()->segment(1)->click(); // already fixed
    panel.focusSegments()->segment(0)->click();
    // Five gestures after adding, but only three more steps: the drag in place and the second
    // click on the fixed focus changed nothing.
    EXPECT_EQ(f.steps(), QStringList({"Add Zoom", "Change Zoom", "Change Zoom Focus", "Change Zoom Focus"}));
    EXPECT_NEAR(f.model->edit().zooms[0].scale, 2.5, 0.003); // a knob position's step

    panel.deleteButton()->click();
    EXPECT_EQ(f.steps().last(), QStringLiteral("Delete Zoom"));
    EXPECT_TRUE(panel.rows().isEmpty());
    EXPECT_FALSE(panel.selectedSection()->isVisibleTo(&panel));
    // The undo brings back the zoom but not its selection, since what is selected belongs to the
    // model and is not part of the edit.
    f.undo.undo();
    EXPECT_EQ(panel.rows().size(), 1);
    EXPECT_FALSE(panel.selectedSection()->isVisibleTo(&panel)); // back, unselected
}

// Where each number of `text` stands once laid out on a left-to-right line:
// the left edge of its first character, and of its last, in the text's order.
QList<std::pair<qreal, qreal>> numberPlaces(const QString& text)
{
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    // Sets the direction of the line as a whole. Without it the text's own characters could
    // decide, and the places would not show how it reads on a left-to-right line.
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Far wider than the texts measured, so nothing wraps and all places are on one line and can
    // be compared.
    line.setLineWidth(10000);
    layout.endLayout();
    // With Unicode properties \d also matches Arabic-Indic digits, and U+066B is the Arabic
    // decimal separator. Separators count only between digits, so 00:01.7 is one number and a row
    // gives two in all.
    static const QRegularExpression number(QStringLiteral("\\d+(?:[:.,\\x{066B}]\\d+)*"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<std::pair<qreal, qreal>> places;
    for (const QRegularExpressionMatch& match : number.globalMatch(text))
        places.append({line.cursorToX(int(match.capturedStart())), line.cursorToX(int(match.capturedEnd()) - 1)});
    return places;
}

// Under Arabic (Egypt) the numbers of a size and of a zoom's row read in
// their order: Arabic-Indic digits left to themselves would run right to
// left across the "×" or the "·" between them, the height first.
TEST(ZoomPanel, ASizeAndAZoomRowReadInOrderUnderArabic)
{
    InspectorFixture f;
    EditModel edit = f.model->edit();
    edit.zooms.append(ZoomSegment(QUuid::createUuid(), 1.7, 4.7, 1.8, ZoomSegment::Focus::followPointer()));
    f.model->commands().commit(edit, QStringLiteral("Add Zoom"));
    // The locale has to be in place before the texts below are made, because the digits are chosen
    // when a text is formatted.
    const orlentis::testing::ShownLocale shown(orlentis::testing::arabicLocale());
    ExportSettings settings;
    const struct {
        const char* what;
        QString text;
    } cases[] {
        {"a size", dimensionsText(settings, QSizeF(1600, 1000))},
        {"a zoom row", ZoomPanel::rowText(f.model->edit(), f.model->edit().zooms[0])},
    };
    for (const auto& c : cases) {
        const QList<std::pair<qreal, qreal>> places = numberPlaces(c.text);
        // Width and height, or start and length. It stops here because the next line reads both
        // entries.
        ASSERT_EQ(places.size(), 2) << c.what << ": " << c.text.toStdString();
        // The last digit of the first number has to stand left of the first digit of the second.
        // If the line ran right to left, the second number would come first and this would fail.
        EXPECT_LT(places[0].second, places[1].first) << c.what << " reads in order: " << c.text.toStdString();
        for (const auto& [first, last] : places)
            EXPECT_LT(first, last) << c.what << ": each number's digits run left to right";
    }
}

TEST(ZoomPanel, AddAtPlayheadSelectsTheNewZoom)
{
    InspectorFixture f;
    ZoomPanel panel(*f.model);
    // Puts the playhead at 20 before the click, as the button adds the zoom there.
    f.model->seek(20);
    panel.addButton()->click();
    ASSERT_EQ(f.model->edit().zooms.size(), 1);
    EXPECT_EQ(f.steps(), QStringList({"Add Zoom"}));
    // Added from the panel, the new zoom is selected at once and can be adjusted straight away,
    // unlike one that arrives through a plain commit. The selection adds no step of its own.
    EXPECT_EQ(f.model->selectedZoom(), f.model->edit().zooms[0].id);
    EXPECT_EQ(panel.rows().size(), 1);
}
