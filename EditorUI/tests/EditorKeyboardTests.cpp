// The editor worked from the keyboard, in a real window on a recording made
// by the recorder's writers: the window opens with the focus on the preview,
// its commands answer wherever the focus is, and Space and Return press the
// focused control (and play only on the preview or the timeline).
#include "EditorUI/testing/EditorFixtures.h"

#include "EditorContainer.h"
#include "EditorWindow.h"
#include "EditorUI/EditorJobs.h"
#include "EditorUI/EditorWindows.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "EditorUI/views/EditorView.h"
#include "inspector/BackgroundPanel.h"
#include "inspector/ExportPanel.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "views/TimelineStrip.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <atomic>

using namespace orlentis;
using namespace orlentis::editortest;
using orlentis::testing::waitUntil;

namespace {

// One editor window on a twenty-second recording, with fake previews and an
// exporter that writes a small file and counts its calls.
struct KeyboardRig {
    QTemporaryDir dir;
    QString bundle = dir.filePath("Keys.orrec");
    FakeServices fakes;
    std::shared_ptr<std::atomic<int>> exports = std::make_shared<std::atomic<int>>(0);
    QPointer<EditorWindow> window;
    EditorModel* model = nullptr;
    EditorView* view = nullptr;
    InspectorColumn* inspector = nullptr;

    KeyboardRig()
    {
        installReturnPressesButtons(QCoreApplication::instance());
        // Long enough for the timeline to zoom in.
        orlentis::testing::writeRecordedBundle(bundle, {.seconds = 20, .fps = 5, .screenSize = {160, 90}, .camera = false});
        fakes.duration = 20;
        fakes.builds.finishAtOnce = true;
        EditorWindows::setServicesFactory([this] {
            EditorServices services = fakes.make();
            services.exportRecording = [exports = exports](const QString&, const EditModel&, const ExportSettings&,
                                           const QString& destination, std::shared_ptr<const SceneResources>,
                                           const std::function<void(double)>&, const CancellationToken&) {
                QFile file(destination);
                if (file.open(QIODevice::WriteOnly))
                    file.write("movie");
                ++*exports;
                return destination;
            };
            services.exportPolicy = [folder = dir.path()] {
                return OutputPolicy(OutputPolicy::Destination::inFolder(folder), folder);
            };
            return services;
        });
        EditorWindows::setViewFactory([this](EditorModel& m, QWidget* parent) {
            inspector = new InspectorColumn(m);
            return view = new EditorView(m, inspector, parent);
        });
        EditorWindows::open(bundle);
        window = qobject_cast<EditorWindow*>(EditorWindows::window(bundle));
        if (!window || !waitUntil([this] { return window->container()->model() != nullptr && view; }))
            return;
        model = window->container()->model();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            model = nullptr;
    }
    ~KeyboardRig()
    {
        EditorWindows::setServicesFactory({});
        EditorWindows::setViewFactory({});
        delete window.data();
    }

    // A key as the user types it: to whichever widget has the focus.
    static void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }

    QToolButton* transportButton(const QString& symbol) const
    {
        return view->findChild<QToolButton*>(symbol);
    }
};

TEST(EditorKeyboard, TheWindowOpensWithTheFocusOnThePreviewWhereSpacePlays)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), rig.view->preview());
    ASSERT_FALSE(rig.model->isPlaying());
    KeyboardRig::type(Qt::Key_Space);
    EXPECT_TRUE(rig.model->isPlaying());
    KeyboardRig::type(Qt::Key_Space);
    EXPECT_FALSE(rig.model->isPlaying());

    rig.view->timeline()->setFocus(Qt::TabFocusReason);
    KeyboardRig::type(Qt::Key_Space);
    EXPECT_TRUE(rig.model->isPlaying());
    KeyboardRig::type(Qt::Key_Space);
    EXPECT_FALSE(rig.model->isPlaying());
}

TEST(EditorKeyboard, SpaceAndReturnPressTheFocusedControlInsteadOfPlaying)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    QToolButton* start = rig.transportButton("backward.end.fill");
    ASSERT_NE(start, nullptr);
    for (int key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        rig.model->seek(1.5);
        start->setFocus(Qt::TabFocusReason);
        KeyboardRig::type(key);
        EXPECT_EQ(rig.model->currentTime(), 0) << "Go to Start was pressed";
        EXPECT_FALSE(rig.model->isPlaying());
    }
    // The inspector's panels, switched from their buttons.
    using Section = EditorInspector::Section;
    for (auto [key, section] : {std::pair {int(Qt::Key_Space), Section::camera}, {int(Qt::Key_Return), Section::audio},
             {int(Qt::Key_Enter), Section::pointer}}) {
        rig.inspector->sectionButton(section)->setFocus(Qt::TabFocusReason);
        KeyboardRig::type(key);
        EXPECT_EQ(rig.model->inspectorSection(), section);
    }
    EXPECT_FALSE(rig.model->isPlaying());
}

// The editor's commands, with the focus on a transport button, on an
// inspector button and on the timeline: each does its own work wherever the
// focus is.
TEST(EditorKeyboard, CommandKeysWorkWhereverTheFocusIsInTheWindow)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    EditorModel& model = *rig.model;
    QUndoStack& undo = *rig.window->undoStack();
    // The export panel is not the one shown: Ctrl+E exports all the same,
    // and brings that panel up with the export's progress and result.
    using Section = EditorInspector::Section;

    struct Step {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> done;
    };
    const auto zooms = [&] { return model.edit().zooms.size(); };
    const auto clips = [&] { return model.edit().segments.size(); };
    const std::vector<std::pair<const char*, QWidget*>> places {
        {"a transport button", rig.transportButton("forward.end.fill")},
        {"an inspector button", rig.inspector->sectionButton(EditorInspector::Section::camera)},
        {"the timeline", rig.view->timeline()},
    };
    int exported = 0;
    double playhead = 0.5; // a new place to split at each round
    for (const auto& [place, widget] : places) {
        SCOPED_TRACE(place);
        ASSERT_NE(widget, nullptr);
        model.setInspectorSection(Section::background);
        model.seek(playhead);
        playhead += 3;
        qsizetype zoomsBefore = zooms();
        qsizetype clipsBefore = clips();
        int undoBefore = undo.index();
        const std::vector<Step> steps {
            {"Z", Qt::Key_Z, Qt::NoModifier, [&] { return zooms() == zoomsBefore + 1 && model.selectedZoom(); }},
            {"Delete", Qt::Key_Delete, Qt::NoModifier, [&] { return zooms() == zoomsBefore; }},
            {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, [&] { return zooms() == zoomsBefore + 1; }},
            {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, [&] { return zooms() == zoomsBefore; }},
            {"S", Qt::Key_S, Qt::NoModifier, [&] { return clips() == clipsBefore + 1; }},
            {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, [&] { return model.timelineZoom() > 1; }},
            {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, [&] { return model.timelineZoom() == 1; }},
            {"Ctrl+= again", Qt::Key_Equal, Qt::ControlModifier, [&] { return model.timelineZoom() > 1; }},
            {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, [&] { return model.timelineZoom() == 1; }},
            {"Ctrl+E", Qt::Key_E, Qt::ControlModifier, [&] { return *rig.exports == exported + 1; }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            widget->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), widget);
            KeyboardRig::type(step.key, step.modifiers);
            EXPECT_TRUE(waitUntil(step.done, 5000));
            EXPECT_EQ(QApplication::focusWidget(), widget) << "the focus stays where it was";
        }
        EXPECT_GT(undo.index(), undoBefore);
        ++exported;
        // The job is over before the next Ctrl+E, which does nothing while one runs.
        ASSERT_TRUE(waitUntil([&] { return model.jobs().exportJob() && model.jobs().exportJob()->state().isFinished(); }));
        EXPECT_EQ(model.inspectorSection(), Section::export_);
        auto* panel = rig.inspector->findChild<ExportPanel*>();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(waitUntil([&] { return !panel->resultPath().isEmpty(); })) << "the panel shows the exported file";
    }
    EXPECT_FALSE(model.isPlaying());
}

// A panel that goes, here for Ctrl+E's export panel, takes the focused
// control with it: the panel that comes takes the focus, the window keeps it.
TEST(EditorKeyboard, ThePanelShownInsteadTakesTheFocusFromTheOneThatWent)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    rig.model->setInspectorSection(EditorInspector::Section::background);
    auto* background = rig.inspector->findChild<BackgroundPanel*>();
    ASSERT_NE(background, nullptr);
    QWidget* control = firstFocusableIn(background);
    ASSERT_NE(control, nullptr);
    control->setFocus(Qt::TabFocusReason);
    KeyboardRig::type(Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(rig.model->inspectorSection(), EditorInspector::Section::export_);
    auto* exportPanel = rig.inspector->findChild<ExportPanel*>();
    ASSERT_NE(exportPanel, nullptr);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(exportPanel->isAncestorOf(focus)) << focus->metaObject()->className();
    ASSERT_TRUE(waitUntil([&] { return !exportPanel->resultPath().isEmpty(); }));
}

// The timeline worked by keys alone: the playhead moves a frame, a second,
// to the start and the end; ] and [ trim the clip at the playhead to it, and
// Z's zoom is moved and resized. Each edit is one undo step named as the
// mouse's, undone the same way.
TEST(EditorKeyboard, TheTimelineMovesThePlayheadAndTrimsByKeysAlone)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    EditorModel& model = *rig.model;
    QUndoStack& undo = *rig.window->undoStack();
    const EditModel before = model.edit();
    ASSERT_EQ(before.segments.size(), 1);
    const double duration = before.outputDuration();
    const double frame = 1.0 / model.manifest().source.fps;
    rig.view->timeline()->setFocus(Qt::TabFocusReason);

    struct Move {
        int key;
        Qt::KeyboardModifiers modifiers;
        double playhead;
    };
    const Move moves[] = {
        {Qt::Key_End, Qt::NoModifier, duration},
        {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_Right, Qt::NoModifier, frame},
        {Qt::Key_Right, Qt::ShiftModifier, 1 + frame},
        {Qt::Key_Left, Qt::NoModifier, 1},
        {Qt::Key_Right, Qt::ShiftModifier, 2},
        {Qt::Key_Right, Qt::ShiftModifier, 3},
        {Qt::Key_Left, Qt::ShiftModifier, 2},
        {Qt::Key_Left, Qt::ShiftModifier, 1},
        {Qt::Key_Left, Qt::ShiftModifier, 0},
        {Qt::Key_Left, Qt::NoModifier, 0}, // not before the start
    };
    for (const Move& move : moves) {
        KeyboardRig::type(move.key, move.modifiers);
        EXPECT_NEAR(model.currentTime(), move.playhead, 1e-9) << QKeySequence(move.key | move.modifiers).toString().toStdString();
    }
    EXPECT_TRUE(undo.count() == 0);

    // ] trims the clip under the playhead (now selected) to end there.
    for (int i = 0; i < 3; ++i)
        KeyboardRig::type(Qt::Key_Right, Qt::ShiftModifier);
    KeyboardRig::type(Qt::Key_BracketRight);
    EXPECT_EQ(model.selectedSegment(), 0);
    EXPECT_NEAR(model.edit().segments.at(0).end, 3, 1e-9);
    EXPECT_EQ(undo.text(undo.index() - 1), "Trim");
    // [ at one second trims its start there; the playhead stays on that picture.
    KeyboardRig::type(Qt::Key_Home);
    KeyboardRig::type(Qt::Key_Right, Qt::ShiftModifier);
    KeyboardRig::type(Qt::Key_BracketLeft);
    EXPECT_NEAR(model.edit().segments.at(0).start, 1, 1e-9);
    EXPECT_NEAR(model.edit().outputDuration(), 2, 1e-9);
    EXPECT_NEAR(model.currentTime(), 0, 1e-9);
    EXPECT_EQ(undo.count(), 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(model.edit(), before);

    // A zoom added with Z is moved a second with Alt+Shift+Right, and ]
    // brings its end to the playhead.
    model.seek(4);
    KeyboardRig::type(Qt::Key_Z);
    ASSERT_TRUE(model.selectedZoom());
    const ZoomSegment added = model.edit().zooms.at(0);
    KeyboardRig::type(Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_NEAR(model.edit().zooms.at(0).start, added.start + 1, 1e-9);
    EXPECT_EQ(undo.text(undo.index() - 1), "Move Zoom");
    model.seek(added.end + 3);
    KeyboardRig::type(Qt::Key_BracketRight);
    EXPECT_NEAR(model.edit().zooms.at(0).end, added.end + 3, 1e-9);
    EXPECT_EQ(undo.text(undo.index() - 1), "Resize Zoom");
    EXPECT_EQ(model.selectedZoom(), added.id);
    EXPECT_EQ(QApplication::focusWidget(), rig.view->timeline());
    EXPECT_FALSE(model.isPlaying());
}

// Every object a screen reader finds focused, in the tree of `root`.
void collectFocused(QAccessibleInterface* root, QList<QAccessibleInterface*>& found)
{
    if (!root)
        return;
    if (root->state().focused)
        found << root;
    for (int i = 0; i < root->childCount(); ++i)
        collectFocused(root->child(i), found);
}

// With the timeline focused, what a screen reader finds focused is the
// timeline, named, with its keys.
TEST(EditorKeyboard, TheFocusedTimelineIsNamedWithItsKeys)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    rig.view->timeline()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), rig.view->timeline());
    QList<QAccessibleInterface*> focused;
    collectFocused(QAccessible::queryAccessibleInterface(rig.window.data()), focused);
    ASSERT_FALSE(focused.isEmpty());
    for (QAccessibleInterface* object : focused) {
        EXPECT_EQ(object->text(QAccessible::Name), "Timeline");
        EXPECT_TRUE(object->text(QAccessible::Description).contains("[ and ] trim the selected clip"));
    }
}

TEST(EditorKeyboard, CtrlWClosesTheWindow)
{
    KeyboardRig rig;
    ASSERT_NE(rig.model, nullptr);
    QPointer<EditorWindow> window = rig.window;
    rig.inspector->sectionButton(EditorInspector::Section::zoom)->setFocus(Qt::TabFocusReason);
    KeyboardRig::type(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(EditorWindows::isOpen(rig.bundle));
}

} // namespace
