// The tool module around the recorder model: busy while anything of a
// recording runs, the recording bundles it opens in the editor, and the
// library's check of the bundles in use.
#include "RecorderUI/testing/LifeCycleFixture.h"

#include "EditorUI/EditorWindows.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecordingTool/RecordScreenTool.h"

#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using Kind = RecorderModel::Phase::Kind;

// Takes one recording through its phases by hand: the test itself ends the countdown, the start
// and the stop, and calls settle() after each step before it looks at the phase and at isBusy().
TEST_F(LifeCycle, ToolIsBusyInEveryPhaseButIdle)
{
    auto owned = rig.makeModel();
    // Kept before the move on the next line leaves `owned` empty; the tool then owns the model, so
    // this pointer is good only while the tool lives.
    RecorderModel* recorder = owned.get();
    RecordScreenTool tool(std::move(owned));
    recorder->sources().refreshSources();
    settle();
    EXPECT_FALSE(tool.isBusy());
    recorder->choices().setCountdown(3);
    recorder->startRecording();
    settle();
    EXPECT_TRUE(recorder->phase().is(Kind::countdown));
    EXPECT_TRUE(tool.isBusy());
    rig.countdown->end();
    settle();
    EXPECT_TRUE(tool.isBusy()); // starting
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_TRUE(recorder->phase().is(Kind::recording));
    EXPECT_TRUE(tool.isBusy());
    recorder->stopRecording();
    settle();
    EXPECT_TRUE(recorder->phase().is(Kind::stopping));
    EXPECT_TRUE(tool.isBusy());
    rig.capture->runs.back()->finishStop();
    settle();
    EXPECT_FALSE(tool.isBusy());
    // The phase is idle again here, so the bundle of an unattended recording is enough by itself
    // to make the tool busy.
    recorder->setUnattendedBundle(QStringLiteral("/tmp/a.orrec"));
    EXPECT_TRUE(tool.isBusy());
    recorder->setUnattendedBundle(std::nullopt);
}

TEST(RecordScreenToolOpen, TakesExactlyTheRecordingBundles)
{
    Rig rig;
    QStringList opened;
    EditorWindows::setOpener([&](const QString& bundle) { opened.append(bundle); });
    RecordScreenTool tool(rig.makeModel());
    struct Case {
        QStringList files;
        bool taken;
        QStringList opened;
    };
    // One bundle among the files is enough for true, and the others are skipped. A trailing slash
    // is dropped from the path handed on, and the suffix is matched by case, so "/a/c.ORREC" is
    // refused.
    const std::vector<Case> cases {
        {{"/a/One.orrec", "/a/b.png", "/a/Two.orrec/"}, true, {"/a/One.orrec", "/a/Two.orrec"}},
        {{"/a/b.png"}, false, {}},
        {{"/a/c.ORREC"}, false, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(tool.open(c.files), c.taken) << c.files.join(",").toStdString();
        EXPECT_EQ(opened, c.opened);
    }
    std::unique_ptr<QWidget> page(tool.makeView({"/ignored.png"}));
    EXPECT_NE(page, nullptr);
    std::unique_ptr<QWidget> settings(tool.makeSettingsView());
    EXPECT_NE(settings, nullptr);
    // The opener is set on the class and holds references to this test's locals, so it must be
    // cleared before they go.
    EditorWindows::setOpener({});

    // The library keeps a bundle that is being recorded or edited out of the Trash.
    const QString bundle = rig.folder.filePath("Busy.orrec");
    EXPECT_FALSE(RecordingsWindow::whyInUse(bundle));
    tool.model().setUnattendedBundle(bundle);
    EXPECT_EQ(RecordingsWindow::whyInUse(bundle), "it is being recorded.");
    tool.model().setUnattendedBundle(std::nullopt);
    // The unattended bundle was cleared first, so this check alone can give the reason.
    EditorWindows::setOpenCheck([&](const QString& open) { return open == bundle; });
    EXPECT_EQ(RecordingsWindow::whyInUse(bundle), "it is open in the editor.");
    EditorWindows::setOpenCheck({});
}
