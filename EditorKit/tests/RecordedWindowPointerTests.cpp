// A window recorded on the test X server while it moves or grows, the
// pointer over a square at its centre before and after: the editor draws the
// pointer over that square in both frames, through its real compositor.
#include "EditorKit/frames/CompositionFrames.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/render/SceneResources.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecordingBundle/OpenedRecording.h"
#include "RecordingBundle/RecordingTracks.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace orlentis;

namespace {

// One frame of the recording at `t` seconds, as the editor shows it (no
// background, no camera, the pointer unsmoothed), with or without the pointer.
render::Canvas editorFrame(const OpenedRecording& recording, double t, bool pointer)
{
    const double length = RecordingTracks::check(recording).length().value_or(0);
    EditModel edit(length, true, Background::none());
    edit.camera.visible = false;
    edit.pointer = EditModel::PointerStyle(pointer, 1, 0, EditModel::PointerStyle::ClickEffect::none, false);
    const auto scene = std::make_shared<const RenderScene>(recording, edit, SceneResources(recording), std::nullopt);
    const QSize size = EditTimeline::renderSize(edit.canvasSize(recording.manifest.source.pixelSize), std::nullopt);
    const EditTimeline timeline = EditTimeline::build(recording, edit, size, scene, std::nullopt);
    CompositionFrames frames(timeline);
    render::Canvas canvas;
    frames.compose(frames.prepare(0, t), canvas);
    return canvas;
}

// Where two frames differ: the pointer drawn over one of them.
QRect difference(const render::Canvas& a, const render::Canvas& b)
{
    QRect changed;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

} // namespace

TEST(RecordedWindowPointer, TheEditorDrawsThePointerOverTheWindowAfterItMovedOrGrew)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    struct Case {
        const char* name;
        std::function<bool(orlentis::testing::TitledWindow&)> change;
    };
    const Case cases[] = {
        {"moved", [](orlentis::testing::TitledWindow& w) { return w.moveTo(QPoint(200, 500)); }},
        // Twice the track's size: shrunk to fit the track, the pointer with it.
        {"grown", [](orlentis::testing::TitledWindow& w) { return w.resize(QSize(968, 632)); }},
    };
    orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
    orlentis::testing::FakePointer pointer;
    QTemporaryDir folder;
    const QByteArray artifacts = qgetenv("ORLENTIS_TEST_ARTIFACTS");
    // Each case's window stays until the end, so that the next one gets an id of its own.
    std::vector<std::unique_ptr<orlentis::testing::TitledWindow>> windows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.push_back(
            std::make_unique<orlentis::testing::TitledWindow>(QStringLiteral("Followed"), QRect(1300, 200, 484, 316), 1));
        orlentis::testing::TitledWindow& window = *windows.back();
        ASSERT_TRUE(window.waitUntilListed());
        ASSERT_EQ(window.frame().size(), QSize(484, 316));
        // A green square at the window's centre, under the pointer.
        const auto markCentre = [&window] {
            const QSize size = window.frame().size();
            window.mark(QRect(size.width() / 2 - 10, size.height() / 2 - 10, 20, 20), 0x22cc44);
        };
        markCentre();
        pointer.moveTo(window.frame().center());
        RecordingSession session(
            RecordingOptions(RecordingOptions::Source::window(window.id()), false, std::nullopt, std::nullopt, 30, true, true),
            folder.path());
        ASSERT_TRUE(orlentis::testing::waitUntil([future = session.start()] { return future.isFinished(); }, 20000));
        ASSERT_EQ(session.state(), RecordingSession::State::recording);
        orlentis::testing::processEvents(700);
        ASSERT_TRUE(c.change(window));
        markCentre();
        pointer.moveTo(window.frame().center());
        orlentis::testing::processEvents(800);
        const auto stopped = session.stop();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 20000));

        const OpenedRecording recording = OpenedRecording::read(session.bundlePath());
        ASSERT_EQ(recording.manifest.source.pixelSize, QSizeF(484, 316));
        const double length = RecordingTracks::check(recording).length().value_or(0);
        ASSERT_GT(length, 1.2);
        for (const double t : {0.4, length - 0.1}) {
            SCOPED_TRACE(t);
            const render::Canvas shown = editorFrame(recording, t, true);
            const render::Canvas hidden = editorFrame(recording, t, false);
            ASSERT_EQ(QSize(shown.width(), shown.height()), QSize(484, 316));
            // The pointer's picture lies right and down of its hot spot, which
            // is over the window's centre (242, 158), give or take a pixel.
            const QRect drawn = difference(shown, hidden);
            ASSERT_FALSE(drawn.isEmpty()) << "the pointer is drawn";
            EXPECT_LE(std::abs(drawn.left() - 242) + std::abs(drawn.top() - 158), 40)
                << drawn.x() << "," << drawn.y() << " " << drawn.width() << "×" << drawn.height();
            const SceneResources resources(recording);
            const std::optional<PointerTrack::Sample> sample = resources.pointer.sample(t);
            ASSERT_TRUE(sample);
            EXPECT_NEAR(sample->position.x(), 242, 1);
            EXPECT_NEAR(sample->position.y(), 158, 1);
            // The picture under the pointer is the square it pointed at.
            const uint32_t under = hidden.pixel(int(sample->position.x()), int(sample->position.y()));
            EXPECT_GT((under >> 8) & 0xff, 0xa0u) << std::hex << under;
            EXPECT_LT((under >> 16) & 0xff, 0x60u) << std::hex << under;
            if (!artifacts.isEmpty())
                shown.savePNG(QDir(QString::fromLocal8Bit(artifacts))
                                  .filePath(QStringLiteral("window-pointer-%1-%2.png")
                                                .arg(QLatin1String(c.name), t < 1 ? QStringLiteral("before") : QStringLiteral("after"))));
        }
    }
}
