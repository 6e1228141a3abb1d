// The recorder's overlays and status item, offscreen: the preview's
// geometry, the area selection's drag rules and its answer, the countdown's
// ticks and Escape, the tray item's texts and looks, the camera stream.
#include "FakeCamera.h"

#include "AreaSelectionView.h"
#include "CameraPreview.h"
#include "CameraPreviewController.h"
#include "RecorderUI/CountdownOverlay.h"
#include "RecorderUI/OverlayPanel.h"
#include "SourcePreviewGeometry.h"
#include "ScreenAreaSelector.h"
#include "TrayStatusItem.h"
#include "testsupport/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

} // namespace

TEST(SourcePreviewGeometry, FitsThePreviewMarksTheAreaAndSizesTheBubble)
{
    // Without a screenshot the placeholder is 1.6 times as wide as high.
    QImage none;
    EXPECT_DOUBLE_EQ(SourcePreviewGeometry::aspect(none), 1.6);
    EXPECT_EQ(SourcePreviewGeometry::fittedSize(QSizeF(800, 400), 1.6), QSizeF(640, 400));
    EXPECT_EQ(SourcePreviewGeometry::fittedSize(QSizeF(800, 600), 1.6), QSizeF(800, 500));
    // A wide screenshot is limited by the width, a narrow one by the height.
    EXPECT_EQ(SourcePreviewGeometry::fittedSize(QSizeF(800, 600), SourcePreviewGeometry::aspect(QImage(400, 100, QImage::Format_RGB32))),
        QSizeF(800, 200));
    EXPECT_EQ(SourcePreviewGeometry::fittedSize(QSizeF(800, 600), SourcePreviewGeometry::aspect(QImage(100, 200, QImage::Format_RGB32))),
        QSizeF(300, 600));
    expectRect(SourcePreviewGeometry::fittedRect(QRectF(0, 0, 800, 400), 1.6), QRectF(80, 0, 640, 400), "centred");

    // An area of 960 × 540 at (480, 270) on a display 1920 wide, on a preview 960 wide.
    expectRect(SourcePreviewGeometry::markedArea(QRectF(480, 270, 960, 540), 1920, 960), QRectF(240, 135, 480, 270), "area");

    struct Bubble {
        double previewWidth;
        double diameter;
        double margin;
    };
    for (const Bubble& b : {Bubble {300, 60, 9}, Bubble {1000, 160, 30}}) {
        EXPECT_DOUBLE_EQ(SourcePreviewGeometry::bubbleDiameter(b.previewWidth), b.diameter);
        EXPECT_DOUBLE_EQ(SourcePreviewGeometry::bubbleMargin(b.previewWidth), b.margin);
    }
    // In the bottom-left corner.
    expectRect(SourcePreviewGeometry::bubbleRect(QSizeF(1000, 600)), QRectF(30, 410, 160, 160), "bubble");
}

TEST(AreaSelection, FinishesWithWholeNumberEdgesAndLabelsTheDrawnSize)
{
    // A selection with its lower-left corner at (100.5, 200.25) and 300 × 150.5
    // on a display 1080 high: its top lies at 1080 − 350.75 = 729.25.
    const QRectF drawn(100.5, 1080 - 350.75, 300, 150.5);
    EXPECT_EQ(AreaSelector::finishedRect(drawn), QRectF(100, 729, 301, 151));
    EXPECT_EQ(AreaSelectionView::sizeText(drawn), "300 × 150 px");
    // 18 points below the selection, but no closer than 14 to the bottom.
    EXPECT_DOUBLE_EQ(AreaSelectionView::sizeLabelCentreY(QRectF(0, 100, 50, 50), 1080), 168);
    EXPECT_DOUBLE_EQ(AreaSelectionView::sizeLabelCentreY(QRectF(0, 1000, 50, 60), 1080), 1066);
}

TEST(AreaSelection, ADragIsOnWholePixelsOfEvenSizeInsideTheScreenAtEveryScale)
{
    // A screen 1280 × 720 points large, at the scales desktops use.
    const QSizeF bounds(1280, 720);
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        SCOPED_TRACE(scale);
        const QSize pixels = (bounds * scale).toSize();
        // Drags in all four directions, from and to whole and fractional points, some past the edges.
        for (const QPointF start : {QPointF(401, 201), QPointF(100.4, 650.6), QPointF(1279, 1)}) {
            for (const QPointF end : {QPointF(734, 468), QPointF(-20, 800), QPointF(1300.5, 0.3), QPointF(403.7, 199)}) {
                const QRect rect = AreaSelector::draggedRect(start, end, bounds, scale);
                const std::string what = QStringLiteral("from %1,%2 to %3,%4: %5,%6 %7×%8")
                                             .arg(start.x())
                                             .arg(start.y())
                                             .arg(end.x())
                                             .arg(end.y())
                                             .arg(rect.x())
                                             .arg(rect.y())
                                             .arg(rect.width())
                                             .arg(rect.height())
                                             .toStdString();
                EXPECT_EQ(rect.width() % 2, 0) << what;
                EXPECT_EQ(rect.height() % 2, 0) << what;
                EXPECT_TRUE(QRect(QPoint(), pixels).contains(rect) || rect.isEmpty()) << what;
                // The corner where the drag began stays on the pixel border nearest it.
                const double startX = end.x() >= start.x() ? rect.left() : rect.left() + rect.width();
                const double startY = end.y() >= start.y() ? rect.top() : rect.top() + rect.height();
                EXPECT_LE(std::abs(startX - start.x() * scale), 0.5) << what;
                EXPECT_LE(std::abs(startY - start.y() * scale), 0.5) << what;
                // The other corner within two pixels of the pointer, or of the screen's edge past it.
                const double endX = end.x() >= start.x() ? rect.left() + rect.width() : rect.left();
                const double endY = end.y() >= start.y() ? rect.top() + rect.height() : rect.top();
                EXPECT_LE(std::abs(endX - std::clamp(end.x() * scale, 0.0, double(pixels.width()))), 2) << what;
                EXPECT_LE(std::abs(endY - std::clamp(end.y() * scale, 0.0, double(pixels.height()))), 2) << what;
                // The same rectangle in points, as the view keeps it, finishes as itself.
                const QRectF points(rect.x() / scale, rect.y() / scale, rect.width() / scale, rect.height() / scale);
                EXPECT_EQ(AreaSelector::finishedRect(points, scale), QRectF(rect)) << what;
            }
        }
    }
}

TEST(AreaSelection, SmallDragsResetAndALargeOneFinishesInsideTheScreen)
{
    AreaSelectionView view;
    view.resize(400, 300);
    view.show();
    std::vector<QRectF> finished;
    int cancels = 0;
    view.onFinish = [&](const QRectF& rect) { finished.push_back(rect); };
    view.onCancel = [&] { ++cancels; };

    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QTest::mouseMove(&view, to);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    };
    // 15 × 300 is too narrow: dropped, the hint shows again.
    drag(QPoint(10, 0), QPoint(25, 300));
    EXPECT_TRUE(finished.empty());
    EXPECT_FALSE(view.selection());
    // 16 × 16 is enough.
    drag(QPoint(50, 50), QPoint(34, 34));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], QRectF(34, 34, 16, 16));
    // A drag past the edge is clipped to the view.
    drag(QPoint(350, 250), QPoint(480, 390));
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1], QRectF(350, 250, 50, 50));

    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(cancels, 0);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// From the keyboard alone: the first arrow places half the screen in its
// middle, arrows move it and Shift+arrows resize it, always whole and on
// the screen, and Return takes it as a release of the mouse would. A screen
// reader hears the view's title, the hint with the keys, then the size.
TEST(AreaSelection, KeysAlonePlaceMoveResizeAndTakeTheArea)
{
    AreaSelectionView view;
    view.resize(400, 300);
    view.show();
    std::vector<QRectF> finished;
    view.onFinish = [&](const QRectF& rect) { finished.push_back(rect); };
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Select the Area to Record");
    EXPECT_TRUE(accessible->text(QAccessible::Description).startsWith("Drag to select an area · Esc to cancel"));
    EXPECT_TRUE(accessible->text(QAccessible::Description).contains("Return records it"));

    QTest::keyClick(&view, Qt::Key_Return); // nothing to take yet
    EXPECT_TRUE(finished.empty());
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QRectF selection;
    };
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, QRectF(100, 75, 200, 150)}, // placed, not moved
        {Qt::Key_Right, Qt::NoModifier, QRectF(110, 75, 200, 150)},
        {Qt::Key_Up, Qt::NoModifier, QRectF(110, 65, 200, 150)},
        {Qt::Key_Right, Qt::ShiftModifier, QRectF(110, 65, 210, 150)},
        {Qt::Key_Up, Qt::ShiftModifier, QRectF(110, 65, 210, 140)},
        {Qt::Key_Down, Qt::ShiftModifier, QRectF(110, 65, 210, 150)},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&view, step.key, step.modifiers);
        EXPECT_EQ(view.selection(), step.selection) << QKeySequence(step.key | step.modifiers).toString().toStdString();
    }
    EXPECT_TRUE(accessible->text(QAccessible::Description).startsWith("210 × 150 px"));
    // Moved no further than the screen's edge, resized no smaller than 16 points.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&view, Qt::Key_Left);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view.selection(), QRectF(0, 65, 210, 16));
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.selection(), QRectF(0, 65, 400, 16));
    EXPECT_TRUE(finished.empty());
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], QRectF(0, 65, 400, 16));
}

// The overlay on each screen is a window titled for what it is for.
TEST(AreaSelection, TheOverlayIsAWindowTitledForWhatItIsFor)
{
    ScreenAreaSelector selector([](QScreen*) { return std::optional<uint32_t>(7); });
    QFuture<std::optional<AreaSelection>> answer = selector.run();
    ASSERT_FALSE(selector.panels().isEmpty());
    for (const QPointer<OverlayPanel>& panel : selector.panels()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(panel.data());
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(panel->isWindow());
        EXPECT_EQ(accessible->role(), QAccessible::Window);
        EXPECT_EQ(panel->windowTitle(), "Select the Area to Record");
        EXPECT_EQ(accessible->text(QAccessible::Name), "Select the Area to Record");
    }
}

TEST(AreaSelection, TheSelectorAnswersExactlyOnce)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    {
        ScreenAreaSelector selector([](QScreen*) { return std::optional<uint32_t>(7); });
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        EXPECT_EQ(selector.panels().size(), QGuiApplication::screens().size());
        ASSERT_NE(selector.viewOn(screen), nullptr);
        EXPECT_FALSE(answer.isFinished());
        selector.finish(screen, QRectF(100.5, 729.25, 300, 150.5));
        ASSERT_TRUE(answer.isFinished());
        EXPECT_EQ(answer.result(), (AreaSelection {7, QRectF(100, 729, 301, 151)}));
        EXPECT_TRUE(selector.panels().isEmpty());
        // A second finish answers nobody.
        selector.finish(nullptr, std::nullopt);
        EXPECT_EQ(answer.resultCount(), 1);
    }
    struct Case {
        const char* what;
        std::optional<uint32_t> displayID;
        bool withScreen;
        std::optional<QRectF> rect;
    };
    const Case nothing[] = {
        {"cancelled", 7, false, std::nullopt},
        {"screen without a display id", std::nullopt, true, QRectF(0, 0, 20, 20)},
    };
    for (const Case& c : nothing) {
        ScreenAreaSelector selector([&](QScreen*) { return c.displayID; });
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        selector.finish(c.withScreen ? screen : nullptr, c.rect);
        ASSERT_TRUE(answer.isFinished()) << c.what;
        EXPECT_FALSE(answer.result()) << c.what;
    }
    // A selector that goes away before an answer answers nothing.
    QFuture<std::optional<AreaSelection>> orphan;
    {
        ScreenAreaSelector selector([](QScreen*) { return std::optional<uint32_t>(1); });
        orphan = selector.run();
    }
    ASSERT_TRUE(orphan.isFinished());
    EXPECT_FALSE(orphan.result());
}

TEST(Countdown, CancelledBeforeItRunsShowsTheFirstNumberForOneTick)
{
    auto overlay = CountdownOverlay::ticking(3);
    overlay->cancel();
    QList<int> shown;
    QElapsedTimer clock;
    clock.start();
    QFuture<bool> done = overlay->run([&](int n) { shown.append(n); });
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 2000));
    EXPECT_FALSE(done.result());
    EXPECT_EQ(shown, QList<int> {3});
    EXPECT_EQ(overlay->state().value(), 3);
    EXPECT_LT(clock.elapsed(), 900);
}

TEST(Countdown, EscapeInThisApplicationIsSwallowedAndCancels)
{
    auto overlay = std::make_unique<CountdownOverlay>(5, nullptr, true);
    QLineEdit field;
    field.show();
    field.setFocus();
    QFuture<bool> done = overlay->run({});
    ASSERT_NE(overlay->panel(), nullptr);
    EXPECT_TRUE(overlay->panel()->isVisible());
    EXPECT_EQ(overlay->panel()->size(), QSize(180, 180));
    EXPECT_TRUE(overlay->panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(overlay->hasLocalMonitor());

    QTest::keyClick(&field, Qt::Key_X);
    EXPECT_EQ(field.text(), "x"); // other keys pass
    EXPECT_FALSE(overlay->isCancelled());
    QSignalSpy edits(&field, &QLineEdit::textEdited);
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_TRUE(overlay->isCancelled());
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 2000));
    EXPECT_FALSE(done.result());
    processEvents(20);
    // Both monitors and the panel are gone.
    EXPECT_FALSE(overlay->hasLocalMonitor());
    EXPECT_FALSE(overlay->hasGlobalMonitor());
    EXPECT_EQ(overlay->panel(), nullptr);
}

TEST(StatusItem, TitleMenuAndLooks)
{
    const std::pair<double, const char*> times[] = {
        {0.4, " 0:00"}, {59.9, " 0:59"}, {61, " 1:01"}, {3600, " 60:00"}, {4500, " 75:00"}, {-3, " 0:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(TrayStatusItem::elapsedText(seconds), text) << seconds;

    struct Look {
        bool paused;
        const char* pauseTitle;
        const char* symbol;
        const char* tooltip;
        QColor tint;
    };
    const Look looks[] = {
        {false, "Pause Recording", "record.circle.fill", "Recording", QColor(255, 59, 48)},
        {true, "Resume Recording", "pause.circle.fill", "Recording paused", QColor(255, 149, 0)},
    };
    double elapsed = 0.4;
    int pauses = 0, stops = 0, reads = 0;
    RecordingStatusItem::Actions actions;
    actions.elapsed = [&] {
        ++reads;
        return elapsed;
    };
    actions.onPause = [&] { ++pauses; };
    actions.onStop = [&] { ++stops; };
    TrayStatusItem item(actions, false);
    EXPECT_EQ(item.title(), " 0:00");
    ASSERT_EQ(item.menu()->actions().size(), 2);
    EXPECT_EQ(item.menu()->actions()[1]->text(), "Stop Recording");
    for (const Look& look : looks) {
        item.setPaused(look.paused);
        EXPECT_EQ(item.menu()->actions()[0]->text(), look.pauseTitle);
        EXPECT_EQ(TrayStatusItem::look(look.paused).symbol, look.symbol);
        EXPECT_EQ(TrayStatusItem::look(look.paused).description, look.tooltip);
        EXPECT_EQ(TrayStatusItem::look(look.paused).tint, look.tint);
        EXPECT_EQ(item.toolTip(), QString::fromUtf8(look.tooltip) + " 0:00");
        // The icon carries the state's colour.
        const QImage icon = TrayStatusItem::iconImage(look.paused, item.title(), 32);
        EXPECT_EQ(icon.pixelColor(16, 4).rgb(), look.tint.rgb());
    }
    item.menu()->actions()[0]->trigger();
    item.menu()->actions()[1]->trigger();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(stops, 1);

    // The time moves on by itself every half second.
    elapsed = 61;
    ASSERT_TRUE(waitUntil([&] { return item.title() == " 1:01"; }, 3000));
    item.remove();
    EXPECT_FALSE(item.isTicking());
    const int readsAtRemoval = reads;
    QTest::qWait(700);
    EXPECT_EQ(reads, readsAtRemoval);
}

TEST(CameraStream, SwitchesStopsAndGivesTheDeviceBack)
{
    auto log = std::make_shared<CameraLog>();
    CameraPreviewController controller(fakeCameras(log));
    QList<QImage> frames;
    QObject::connect(&controller, &CameraPreviewController::frame, [&](const QImage& image) { frames.append(image); });
    int completions = 0;
    controller.start("cam-1", [&] { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return completions == 1 && !frames.isEmpty(); }, 5000));
    EXPECT_EQ(frames.first().size(), QSize(64, 48));
    // The same camera again changes nothing but still completes.
    controller.start("cam-1", [&] { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }, 5000));
    EXPECT_EQ(log->opened, QStringList {"cam-1"});
    // Another camera replaces the first.
    controller.start("cam-2");
    // A camera that is not connected leaves the stream as it was.
    controller.start("cam-9", [&] { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return completions == 3; }, 5000));
    EXPECT_EQ(log->opened, (QStringList {"cam-1", "cam-2"}));
    EXPECT_EQ(log->openNow, 1);
    EXPECT_EQ(controller.currentID(), "cam-2");
    // Given back at once; the same camera is opened again afterwards.
    controller.release();
    EXPECT_EQ(log->openNow, 0);
    EXPECT_FALSE(controller.currentID());
    controller.start("cam-2");
    ASSERT_TRUE(waitUntil([&] { return log->openNow == 1; }, 5000));
    EXPECT_EQ(log->opened.size(), 3);
}

TEST(CameraStream, RunsOnlyInAVisibleWindowThatIsNotClosing)
{
    struct Case {
        bool device, inWindow, closing, visible, minimised, runs;
    };
    const Case cases[] = {
        {true, true, false, true, false, true},
        {false, true, false, true, false, false},
        {true, false, false, true, false, false},
        {true, true, true, true, false, false},
        {true, true, false, false, false, false},
        {true, true, false, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraPreview::shouldRun(c.device, c.inWindow, c.closing, c.visible, c.minimised), c.runs);

    auto log = std::make_shared<CameraLog>();
    QWidget window;
    auto* preview = new CameraPreview(new CameraPreviewController(fakeCameras(log)), &window);
    preview->setDeviceID(QStringLiteral("cam-1"));
    EXPECT_EQ(log->openNow, 0); // not shown yet
    window.show();
    ASSERT_TRUE(waitUntil([&] { return log->openNow == 1; }, 5000));
    window.hide();
    ASSERT_TRUE(waitUntil([&] { return log->openNow == 0; }, 5000));
    window.show();
    ASSERT_TRUE(waitUntil([&] { return log->openNow == 1; }, 5000));
    // Closing stops it until the window becomes active again.
    window.close();
    ASSERT_TRUE(waitUntil([&] { return log->openNow == 0; }, 5000));
    EXPECT_TRUE(preview->windowIsClosing());
    preview->updateCapture();
    processEvents(50);
    EXPECT_EQ(log->openNow, 0);
    delete preview;
    EXPECT_EQ(log->openNow, 0);
}
