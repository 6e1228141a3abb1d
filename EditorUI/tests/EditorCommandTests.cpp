// Edit commands, undo and redo through the window's undo stack, and saving
// edit.json on every commit.
#include "EditorUI/testing/EditorFixtures.h"

using namespace orlentis;
using namespace orlentis::editortest;

namespace {

// A model on a bundle folder of its own, with fake services and a real undo stack. Members are
// destroyed in reverse order, so the model goes before the stack, the fakes and the folder it was
// given. Tests change the edit through commands(), call settle() so that what a commit leaves to
// the event loop can happen, then compare the edit, the stack and the file.
struct Editor {
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    std::unique_ptr<EditorModel> model;

    Editor()
    {
        model = loadModel(bundle.path, &stack, fakes);
        // Set only after loading. A test that has to look at the state before a build ends turns
        // it off again.
        fakes.builds.finishAtOnce = true;
    }

    // A missing or unreadable edit.json gives a default EditModel, so a comparison fails instead
    // of reading an empty optional.
    EditModel saved() const { return EditModel::load(bundle.path).value_or(EditModel()); }
    // Lets the rebuild and the seek after a commit happen.
    void settle() const { orlentis::testing::processEvents(20); }
};

} // namespace

TEST(EditorCommands, SplitSelectsTheSecondPartAndUndoesByName)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // At double speed edited time and recording time differ: the playhead at 2 means 2 × 2 = 4 in
    // the recording. A split that took the playhead for recording time would cut at 2.
    e.model->commands().setSpeed(2, true);
    e.settle();
    e.model->seek(2); // source 4
    e.model->commands().splitAtPlayhead();
    e.settle();
    ASSERT_EQ(e.model->edit().segments.size(), 2);
    EXPECT_EQ(e.model->edit().segments[0], SourceRange(0, 4, 2));
    EXPECT_EQ(e.model->edit().segments[1], SourceRange(4, 10, 2));
    EXPECT_EQ(e.model->selectedSegment(), 1);
    EXPECT_EQ(e.stack.undoText(), "Split");
    EXPECT_EQ(e.saved(), e.model->edit());

    e.stack.undo();
    e.settle();
    EXPECT_EQ(e.model->edit().segments.size(), 1);
    EXPECT_EQ(e.model->selectedSegment(), std::nullopt); // index 1 no longer exists
    EXPECT_EQ(e.stack.redoText(), "Split");
    // Undo has to write the file too, or the disk would still hold the two parts.
    EXPECT_EQ(e.saved(), e.model->edit());
    e.stack.redo();
    e.settle();
    EXPECT_EQ(e.model->edit().segments.size(), 2);
    EXPECT_EQ(e.stack.undoText(), "Split");
}

TEST(EditorCommands, SplitTooCloseToAnEdgeOnlySelects)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // An id that no zoom of the edit has; the test only needs a zoom selection that gives way to
    // the clip's.
    const QUuid zoom = QUuid::createUuid();
    e.model->setSelectedZoom(zoom);
    e.model->seek(0.05);
    // Counted before the refused split, which must neither add a step nor write the file again.
    const int saves = e.fakes.saves;
    e.model->commands().splitAtPlayhead();
    EXPECT_EQ(e.stack.count(), 0);
    EXPECT_EQ(e.fakes.saves, saves);
    EXPECT_EQ(e.model->selectedSegment(), 0);
    EXPECT_EQ(e.model->selectedZoom(), std::nullopt);
}

TEST(EditorCommands, DeleteTakesTheZoomFirstAndNeverTheOnlyClip)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // The only clip: nothing removed, no step, selection cleared.
    e.model->setSelectedSegment(0);
    // Having a selection is not enough: the last clip cannot be deleted even while it is selected.
    EXPECT_FALSE(e.model->commands().canDelete());
    e.model->commands().deleteSelection();
    EXPECT_EQ(e.stack.count(), 0);
    EXPECT_EQ(e.model->selectedSegment(), std::nullopt);

    e.model->seek(5);
    e.model->commands().splitAtPlayhead();
    e.model->commands().addZoom(1);
    e.settle();
    ASSERT_EQ(e.model->edit().zooms.size(), 1);
    const QUuid zoom = e.model->edit().zooms[0].id;
    EXPECT_EQ(e.model->selectedZoom(), zoom);
    EXPECT_TRUE(e.model->commands().canDelete());
    // There are two clips by now, so a clip could go as well; the selected zoom has to be the one
    // taken, and both clips stay.
    e.model->commands().deleteSelection();
    e.settle();
    EXPECT_TRUE(e.model->edit().zooms.isEmpty());
    EXPECT_EQ(e.model->edit().segments.size(), 2);
    EXPECT_EQ(e.stack.undoText(), "Delete Zoom");
    EXPECT_EQ(e.model->selectedZoom(), std::nullopt);
    e.stack.undo();
    e.settle();
    EXPECT_EQ(e.model->edit().zooms.size(), 1);
    EXPECT_EQ(e.model->selectedZoom(), std::nullopt); // back, but not selected again

    // Deleting the clip before the playhead keeps the same moment of the recording.
    e.model->seek(7);
    e.settle();
    e.model->setSelectedSegment(0);
    e.model->commands().deleteSelection();
    e.settle();
    EXPECT_EQ(e.stack.undoText(), "Delete Clip");
    EXPECT_EQ(e.model->edit().segments, QList<SourceRange>({SourceRange(5, 10, 1)}));
    // 7 lay 2 s into the second clip; without the 5 s before it, that moment is at 7 − 5 = 2.
    EXPECT_NEAR(e.model->currentTime(), 2, 1e-9);
}

TEST(EditorCommands, SpeedOfOneClipOrAllWithMixedSpeedsShownAsNone)
{
    Editor e;
    ASSERT_TRUE(e.model);
    e.model->seek(5);
    e.model->commands().splitAtPlayhead();
    e.settle();
    e.model->setSelectedSegment(1);
    // False changes the selected clip alone. The clips then run at 1 and 2, so with nothing
    // selected there is no single speed to report.
    e.model->commands().setSpeed(2, false);
    e.settle();
    EXPECT_EQ(e.stack.undoText(), "Change Speed");
    EXPECT_EQ(e.model->commands().currentSpeed(), 2);
    e.model->setSelectedSegment(std::nullopt);
    EXPECT_EQ(e.model->commands().currentSpeed(), std::nullopt);
    e.model->setSelectedSegment(0);
    EXPECT_EQ(e.model->commands().currentSpeed(), 1);

    struct Case {
        double asked;
        double stored;
    };
    // Speeds are held between 0.25 and 4, so 8 is stored as 4 and 0.1 as 0.25. The first clip is
    // still selected here, yet true has to change both.
    for (const Case& c : std::vector<Case> {{8, 4}, {0.1, 0.25}, {1.5, 1.5}}) {
        e.model->commands().setSpeed(c.asked, true);
        e.settle();
        for (const SourceRange& segment : e.model->edit().segments)
            EXPECT_EQ(segment.speed, c.stored);
    }
    // The speed every clip already has leaves no step.
    const int steps = e.stack.count();
    e.model->commands().setSpeed(1.5, true);
    EXPECT_EQ(e.stack.count(), steps);
}

TEST(EditorCommands, AddZoomSelectsItAndShowsItsRampThenReturns)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // The build is held back so that the playhead can be seen on the ramp, at 2 + 0.6, before it
    // returns.
    e.fakes.builds.finishAtOnce = false;
    e.model->seek(2);
    e.model->commands().addZoom(2);
    ASSERT_EQ(e.model->edit().zooms.size(), 1);
    const ZoomSegment zoom = e.model->edit().zooms[0];
    EXPECT_EQ(zoom.scale, 1.8);
    EXPECT_EQ(zoom.end - zoom.start, 3);
    EXPECT_EQ(e.model->selectedZoom(), zoom.id);
    EXPECT_EQ(e.model->inspectorSection(), EditorInspector::Section::zoom);
    EXPECT_DOUBLE_EQ(e.model->currentTime(), 2.6);
    EXPECT_EQ(e.stack.undoText(), "Add Zoom");
    // After the build the playhead returns to where the zoom was added.
    e.fakes.builds.succeed(e.fakes.builds.pending.size() - 1);
    // The return may need the event loop after the build succeeds, so it is waited for rather than
    // checked at once.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.model->currentTime() == 2; }));

    // Inside the zoom: nothing added or selected.
    e.model->setSelectedZoom(std::nullopt);
    const int steps = e.stack.count();
    e.model->commands().addZoom(3);
    EXPECT_EQ(e.stack.count(), steps);
    EXPECT_EQ(e.model->selectedZoom(), std::nullopt);
}

TEST(EditorCommands, ZoomSettersAndBackgroundChangeTheSelectedZoomOnly)
{
    Editor e;
    ASSERT_TRUE(e.model);
    e.model->commands().setZoomScale(3, "Zoom Scale"); // no zoom selected
    EXPECT_EQ(e.stack.count(), 0);
    e.model->commands().addZoom(1);
    e.settle();
    e.model->commands().setZoomScale(3, "Zoom Scale");
    e.model->commands().setZoomFollowsPointer(false, "Zoom Focus");
    EXPECT_EQ(e.model->edit().zooms[0].scale, 3);
    // With no fixed point chosen yet, a zoom that stops following the pointer looks at the middle
    // of the picture.
    EXPECT_EQ(e.model->edit().zooms[0].focus, ZoomSegment::Focus::at({0.5, 0.5}));
    e.model->commands().setZoomFocus({0.2, 0.3}, "Set Zoom Focus");
    e.model->commands().setZoomFollowsPointer(false, "Zoom Focus"); // keeps the fixed point: no step
    EXPECT_EQ(e.stack.undoText(), "Set Zoom Focus");
    EXPECT_EQ(e.model->edit().zooms[0].focus, ZoomSegment::Focus::at({0.2, 0.3}));
    Background background = e.model->edit().background;
    background.padding = 0.2;
    e.model->commands().setBackground(background, "Background Padding");
    EXPECT_EQ(e.stack.undoText(), "Background Padding");
    e.model->commands().setBackground(background, "Background Padding");
    // The five steps are the added zoom, its scale, the pointer switched off, the fixed point and
    // the padding. The call without a selection and the two that change nothing add none.
    EXPECT_EQ(e.stack.count(), 5);
    EXPECT_EQ(e.model->undoVersion(), 5);
}

TEST(EditorCommands, AFailedSaveShowsTheMessageAndKeepsTheEdit)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // Switched on after loading, so that it is the split's save that fails.
    e.fakes.failSaves = true;
    e.model->seek(5);
    e.model->commands().splitAtPlayhead();
    EXPECT_EQ(e.model->edit().segments.size(), 2);
    ASSERT_TRUE(e.model->alerts().errorMessage());
    EXPECT_EQ(e.model->alerts().current()->text, "Couldn't save the edit. The disk is read-only.");
    EXPECT_EQ(e.model->alerts().current()->details, "The file “edit.json” couldn’t be saved");
    EXPECT_FALSE(QFileInfo::exists(e.bundle.path + "/edit.json"));
    // Saves still fail here; undo works on the edit in memory and does not depend on the file.
    e.stack.undo();
    EXPECT_EQ(e.model->edit().segments.size(), 1);
}

TEST(EditorCommands, ACommitWhilePlayingGoesOnFromTheKeptMoment)
{
    Editor e;
    ASSERT_TRUE(e.model);
    e.model->seek(2);
    e.model->togglePlay();
    e.settle();
    // A copy is changed and committed whole, which makes the trim a single undo step.
    EditModel cut = e.model->edit();
    cut.segments = {SourceRange(1, 10, 1)}; // the first second goes
    // Read before the commit, because the commit moves the playhead.
    const double before = e.model->currentTime();
    e.model->commands().commit(cut, "Trim");
    e.settle();
    EXPECT_TRUE(e.model->isPlaying());
    EXPECT_EQ(e.model->player()->rate(), 1);
    // The cut takes 1 s from the front, so the same moment now lies 1 s earlier. The tolerance
    // covers the playback that goes on during settle().
    EXPECT_NEAR(e.model->currentTime(), before - 1, 0.3);
    e.model->togglePlay();
}
