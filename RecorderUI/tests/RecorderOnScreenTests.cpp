// The recorder's overlays and page on a real X server: the area selector
// driven by synthetic mouse and keys, the countdown cancelled by Escape typed
// into another application's window, and pictures of the page. Each test
// runs itself again in a child process on the xcb platform, against an X
// server of its own with a window manager, so that windows of tests running
// beside it can neither steal its pointer and keys nor show in its pictures.
#include "FakeCamera.h"
#include "MediaKit/MediaReader.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecorderUI/RecorderModel.h"
#include "RecordingBundle/EventsFile.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecorderUI/testing/FakeCapture.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "MediaKit/MediaReader.h"
#include "WindowsOps/testing/ChildOnX11.h"
#include "WindowsOps/testing/PrivateXServer.h"

#include "AreaSelectionView.h"
#include "RecorderUI/CountdownOverlay.h"
#include "RecorderUI/RecorderView.h"
#include "RecordingControlWindow.h"
#include "TrayStatusItem.h"
#include "CapsuleButton.h"
#include "ScreenAreaSelector.h"
#include "SourcePreviewPane.h"
#include "WindowTile.h"
#include "RecorderKit/x11/X11SourcePreview.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <tuple>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Synthetic input through the XTEST extension, as a user's mouse and keyboard.
class Input {
public:
    Input()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_symbols(xcb_key_symbols_alloc(m_connection))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Input()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    void move(int x, int y)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
        sync();
    }
    void button(bool down)
    {
        xcb_test_fake_input(m_connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0,
            0, 0);
        sync();
    }
    void drag(QPoint from, QPoint to)
    {
        move(from.x(), from.y());
        button(true);
        QTest::qWait(50);
        for (int i = 1; i <= 5; ++i) {
            move(from.x() + (to.x() - from.x()) * i / 5, from.y() + (to.y() - from.y()) * i / 5);
            QTest::qWait(20);
        }
        button(false);
        QTest::qWait(100);
    }
    uint8_t keycode(xcb_keysym_t keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const uint8_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    void key(xcb_keysym_t keysym)
    {
        const uint8_t code = keycode(keysym);
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_key_symbols_t* m_symbols;
    xcb_window_t m_root = 0;
};

constexpr xcb_keysym_t escapeKey = 0xff1b;
constexpr xcb_keysym_t returnKey = 0xff0d;
constexpr xcb_keysym_t rightKey = 0xff53;
constexpr xcb_keysym_t downKey = 0xff54;

// A made-up desktop to show in the previews: a backdrop and two windows.
QImage desktopPicture(QSize size, QColor backdrop)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, backdrop.lighter(130));
    gradient.setColorAt(1, backdrop.darker(140));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(size.width() / 10, size.height() / 8, size.width() / 2, size.height() / 2), Qt::white);
    painter.fillRect(QRect(size.width() / 10, size.height() / 8, size.width() / 2, size.height() / 16), QColor(220, 220, 220));
    painter.fillRect(QRect(size.width() / 2, size.height() / 2, size.width() / 3, size.height() / 3), QColor(40, 40, 48));
    return image;
}

// Shows `picture` in `desktop` at `at` and waits until it is drawn.
bool showDesktop(QLabel& desktop, const QImage& picture, QPoint at)
{
    desktop.setPixmap(QPixmap::fromImage(picture));
    desktop.move(at);
    desktop.show();
    if (!QTest::qWaitForWindowExposed(&desktop))
        return false;
    processEvents(300);
    return true;
}

bool waitForPanels(ScreenAreaSelector& selector)
{
    return waitUntil(
        [&] {
            for (const auto& panel : selector.panels())
                if (!panel || !panel->windowHandle() || !panel->windowHandle()->isExposed())
                    return false;
            return !selector.panels().isEmpty();
        },
        5000);
}

} // namespace

TEST(RecorderOnScreen, TheAreaSelectorTakesADragOrKeysCancelsOnEscapeAndResetsOnATinyDrag)
{
    if (ranInChildOnX11())
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const std::optional<uint32_t> display = CaptureServices::system()->displayID(screen->name());
    ASSERT_TRUE(display) << "no display for the screen " << screen->name().toStdString();
    Input input;
    // Something on the screen to select from.
    QLabel desktop;
    ASSERT_TRUE(showDesktop(desktop, desktopPicture(QSize(900, 600), QColor(200, 110, 60)), QPoint(60, 60)));

    {
        ScreenAreaSelector selector;
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        ASSERT_TRUE(waitForPanels(selector));
        QTest::qWait(200);
        // A drag of 5 × 5 points is too small: the selector keeps waiting.
        input.drag(QPoint(400, 400), QPoint(405, 405));
        EXPECT_FALSE(answer.isFinished());
        AreaSelectionView* view = selector.viewOn(screen);
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->selection());
        // Halfway through a drag, the picture a user sees.
        input.move(100, 120);
        input.button(true);
        input.move(200, 200);
        input.move(340, 270);
        QTest::qWait(150);
        EXPECT_EQ(view->selection(), QRectF(100, 120, 240, 150));
        screen->grabWindow(0).toImage().save(screenshotPath("area-selector-x11-dragging"));
        input.button(false);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }, 3000));
        ASSERT_TRUE(answer.result());
        EXPECT_EQ(answer.result()->displayID, *display);
        EXPECT_EQ(answer.result()->rect, QRectF(100, 120, 240, 150));
        EXPECT_TRUE(selector.panels().isEmpty());
    }
    {
        ScreenAreaSelector selector;
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        ASSERT_TRUE(waitForPanels(selector));
        QTest::qWait(200);
        input.key(escapeKey);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }, 3000));
        EXPECT_FALSE(answer.result());
        EXPECT_TRUE(selector.panels().isEmpty());
    }
    {
        // The keyboard alone, through the overlay's grab: an arrow places
        // half the screen in its middle, arrows move it, Return takes it.
        ScreenAreaSelector selector;
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        ASSERT_TRUE(waitForPanels(selector));
        QTest::qWait(200);
        for (xcb_keysym_t key : {rightKey, rightKey, downKey})
            input.key(key);
        const QSize size = screen->geometry().size();
        const QRectF placed(size.width() / 4 + 10, size.height() / 4 + 10, size.width() / 2, size.height() / 2);
        ASSERT_TRUE(waitUntil([&] { return selector.viewOn(screen) && selector.viewOn(screen)->selection() == placed; }, 3000));
        screen->grabWindow(0).toImage().save(screenshotPath("area-selector-x11-by-keys"));
        input.key(returnKey);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }, 3000));
        ASSERT_TRUE(answer.result());
        EXPECT_EQ(answer.result()->rect, placed);
        EXPECT_TRUE(selector.panels().isEmpty());
    }
}

TEST(RecorderOnScreen, EscapeInAnotherApplicationCancelsTheCountdownAndStillReachesIt)
{
    if (ranInChildOnX11())
        return;
    // Another application: a client of its own with a window that has the focus.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    xcb_screen_t* otherScreen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t window = xcb_generate_id(other);
    const uint32_t values[] = {otherScreen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, otherScreen->root, 200, 200, 400, 300, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, otherScreen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(other, window);
    xcb_flush(other);
    QTest::qWait(400);
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(other);
    QTest::qWait(200);

    QLabel desktop;
    // Beneath the bubble, beside the other application's window.
    desktop.setPixmap(QPixmap::fromImage(desktopPicture(QSize(800, 500), QColor(60, 130, 90))));
    desktop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    desktop.setAttribute(Qt::WA_ShowWithoutActivating);
    desktop.move(660, 300);
    desktop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(other);
    processEvents(300);

    CountdownOverlay overlay(5, nullptr, true);
    QList<int> shown;
    QFuture<bool> done = overlay.run([&](int n) { shown.append(n); });
    ASSERT_TRUE(overlay.hasGlobalMonitor());
    QTest::qWait(400);
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).toImage().save(screenshotPath("countdown-x11"));

    Input input;
    QElapsedTimer clock;
    clock.start();
    input.key(escapeKey);
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 3000));
    EXPECT_FALSE(done.result());
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(shown, QList<int> {5});
    processEvents(50);
    EXPECT_EQ(overlay.panel(), nullptr);
    EXPECT_FALSE(overlay.hasGlobalMonitor());

    // The other application got its Escape.
    const uint8_t escape = input.keycode(escapeKey);
    bool received = false;
    QElapsedTimer wait;
    wait.start();
    while (!received && wait.elapsed() < 3000) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(other)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS
                && reinterpret_cast<xcb_key_press_event_t*>(event)->detail == escape)
                received = true;
            std::free(event);
        }
        QTest::qWait(20);
    }
    EXPECT_TRUE(received);
    xcb_disconnect(other);
}

TEST(RecorderOnScreen, PicturesOfThePageInEveryModeIdleAndRecording)
{
    if (ranInChildOnX11())
        return;
    Rig rig;
    rig.capture->sources.displays = {display(1)};
    rig.capture->sources.windows = {window(10), window(11), window(12)};
    rig.capture->sources.windows[0].title = QStringLiteral("Notes — Shopping list");
    rig.capture->sources.windows[1].title = QStringLiteral("Terminal");
    rig.capture->sources.windows[2].title = QStringLiteral("A window with a title far too long to fit on one line of its tile");
    rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}});
    rig.capture->previewPicture = desktopPicture(QSize(960, 540), QColor(52, 120, 200));
    for (uint32_t id : {10u, 11u, 12u})
        rig.capture->windowPictures.insert(id, desktopPicture(QSize(320, 220), QColor::fromHsv(int(id) * 40 % 360, 120, 210)));
    auto model = rig.makeModel();
    RecorderView::Options options;
    auto log = std::make_shared<CameraLog>();
    options.cameras = fakeCameras(log);
    options.windowIcon = [](const WindowInfo&) { return QImage(); };
    RecorderView view(*model, options);
    view.resize(1180, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    processEvents(200);
    model->sources().setWindowID(11);
    model->sources().setArea(AreaSelection {1, QRectF(480, 270, 960, 540)});

    const std::pair<RecorderModel::Mode, const char*> modes[] = {
        {RecorderModel::Mode::display, "display"}, {RecorderModel::Mode::window, "window-grid"},
        {RecorderModel::Mode::area, "area"}};
    for (const char* state : {"idle", "recording"}) {
        if (QLatin1String(state) == QLatin1String("recording")) {
            model->choices().setMode(RecorderModel::Mode::display);
            model->startRecording();
            processEvents(50);
            ASSERT_FALSE(rig.capture->runs.empty());
            rig.capture->runs.back()->finishStart();
            processEvents(50);
            rig.clock = rig.clock.addSecs(83);
            // The page stays visible here: its windows were not handed to the recorder to hide.
        }
        for (const auto& [mode, name] : modes) {
            model->choices().setMode(mode);
            processEvents(600);
            const QImage shot = view.grab().toImage();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("recorder-page-x11-%1-%2").arg(name, state))));
        }
    }
}

namespace {

// What the window manager made of a window, read from the server.
struct ServerWindow {
    bool iconic = false;
    bool viewable = false;
    QString title;
    QRect frame;
};

ServerWindow serverWindow(QWidget* widget)
{
    const PrivateXServer::WindowState state = PrivateXServer::windowStateOnDisplay(uint32_t(widget->winId()));
    const std::vector<int>& f = state.frame;
    return {state.iconic, state.viewable, QString::fromStdString(state.title),
        f.size() == 4 ? QRect(f[0], f[1], f[2], f[3]) : QRect()};
}

void activateFromTaskbar(QWidget* widget)
{
    PrivateXServer::activateOnDisplay(uint32_t(widget->winId()));
}

void click(Input& input, QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    input.move(centre.x(), centre.y());
    input.button(true);
    QTest::qWait(30);
    input.button(false);
    QTest::qWait(100);
}

} // namespace

TEST(RecorderOnScreen, WithoutATrayTheControlsAreAMinimisedWindowTitledWithTheTime)
{
    if (ranInChildOnX11())
        return;
    // The test's X server has no tray, like GNOME without its extension.
    ASSERT_FALSE(TrayStatusItem::isTrayAvailable());
    double elapsed = 7.4;
    int pauses = 0, stops = 0;
    RecordingStatusItem::Actions actions;
    actions.elapsed = [&] { return elapsed; };
    actions.onPause = [&] { ++pauses; };
    actions.onStop = [&] { ++stops; };
    std::unique_ptr<RecordingStatusItem> item = TrayStatusItem::create(actions);
    auto* controls = dynamic_cast<RecordingControlWindow*>(item.get());
    ASSERT_NE(controls, nullptr);

    // Minimised: only its taskbar entry shows, named with the time; nothing is on the screen.
    ASSERT_TRUE(waitUntil([&] { return serverWindow(controls).iconic; }, 5000));
    EXPECT_FALSE(serverWindow(controls).viewable);
    EXPECT_EQ(serverWindow(controls).title, "0:07 – Recording");
    elapsed = 83;
    ASSERT_TRUE(waitUntil([&] { return serverWindow(controls).title == "1:23 – Recording"; }, 2000));

    // Restored from the taskbar it offers Pause and Stop.
    activateFromTaskbar(controls);
    ASSERT_TRUE(waitUntil([&] { return serverWindow(controls).viewable && controls->isActiveWindow(); }, 5000));
    EXPECT_FALSE(serverWindow(controls).iconic);
    processEvents(300);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(screenshotPath("recording-controls-no-tray-x11"));
    Input input;
    click(input, controls->pauseButton());
    EXPECT_EQ(pauses, 1);
    controls->setPaused(true); // as the recorder answers
    EXPECT_EQ(controls->pauseButton()->text(), "Resume");
    ASSERT_TRUE(waitUntil([&] { return serverWindow(controls).title == "1:23 – Recording paused"; }, 2000));
    click(input, controls->stopButton());
    EXPECT_EQ(stops, 1);

    // Closing it only minimises it: the way to stop stays; removing it takes it away.
    controls->close();
    ASSERT_TRUE(waitUntil([&] { return serverWindow(controls).iconic; }, 5000));
    item->remove();
    ASSERT_TRUE(waitUntil([&] { return !serverWindow(controls).viewable && !serverWindow(controls).iconic; }, 5000));
}

TEST(RecorderOnScreen, HiddenWindowsComeBackWhereTheyWere)
{
    if (ranInChildOnX11())
        return;
    Rig rig;
    auto model = rig.makeModel();
    // A main window the window manager placed, and then the user moved.
    QWidget main;
    main.setWindowTitle("Main");
    main.resize(900, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    processEvents(300);
    QWidget other;
    other.setWindowTitle("Other");
    other.resize(700, 500);
    rig.windows = {&main};

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QRect before = serverWindow(&main).frame;
        model->hideOwnWindows();
        ASSERT_TRUE(waitUntil([&] { return !serverWindow(&main).viewable; }, 3000));
        // Meanwhile another window takes the place where it was.
        other.move(before.topLeft());
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        processEvents(200);
        model->restoreHiddenWindows();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The window manager places the frame a moment after the window is mapped.
        waitUntil([&] { return serverWindow(&main).frame == before; }, 2000);
        EXPECT_EQ(serverWindow(&main).frame, before);
        other.hide();
        processEvents(200);
    }
}

namespace {

// The capture engine's own sources and runs; the rest of the recorder's
// surroundings are the rig's.
class RealRunsCapture : public FakeCapture {
public:
    QFuture<CaptureSources::Lists> loadSources() override { return m_system->loadSources(); }
    std::optional<uint32_t> displayID(const QString& screenName) override { return m_system->displayID(screenName); }
    std::unique_ptr<RecordingRun> makeRun(
        const RecordingOptions& options, const QString& directory, std::shared_ptr<ChosenSource> chosen) override
    {
        return m_system->makeRun(options, directory, std::move(chosen));
    }

private:
    std::shared_ptr<CaptureServices> m_system = CaptureServices::system();
};

// The share of a picture's pixels in a colour near `colour`.
double shareOf(const media::Picture& picture, QColor colour)
{
    qint64 near = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.data.data() + qsizetype(y) * picture.strides[0];
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* bgra = row + x * 4;
            if (std::abs(bgra[2] - colour.red()) < 40 && std::abs(bgra[1] - colour.green()) < 40
                && std::abs(bgra[0] - colour.blue()) < 40)
                ++near;
        }
    }
    return double(near) / double(std::max(1, picture.width * picture.height));
}

} // namespace

// Paused where no tray offers Pause, the user brings Orlentis's window back
// (by launching it again) and resumes from it: the window leaves the screen
// before the recording goes on, and no picture of the recording shows it.
TEST(RecorderOnScreen, AWindowShownWhilePausedIsNotInThePicturesAfterTheResume)
{
    if (ranInChildOnX11())
        return;
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    Rig rig;
    rig.capture = std::make_shared<RealRunsCapture>();
    rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}, {"record.systemAudio", false}, {"record.fps", 30},
        {"record.mode", "Display"}});
    // The application's window, in a colour nothing else on the screen has.
    const QColor magenta(255, 0, 255);
    QWidget own;
    own.setWindowTitle("Orlentis");
    QPalette palette = own.palette();
    palette.setColor(QPalette::Window, magenta);
    own.setPalette(palette);
    own.setAutoFillBackground(true);
    own.resize(700, 500);
    own.move(200, 150);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    rig.windows = {&own};
    // Beside it, a screen that keeps changing: the capture writes a picture
    // only when something changes.
    ChangingWindow changing(QRect(1300, 700, 400, 300));
    auto model = rig.makeModel();
    MainTask refresh = model->sources().refreshSources();
    ASSERT_TRUE(waitUntil([&] { return refresh.isFinished(); }, 10000));
    ASSERT_TRUE(model->sources().hasSource()) << model->errorMessage().value_or("no display").toStdString();

    model->startRecording();
    ASSERT_TRUE(waitUntil([&] { return model->phase().is(RecorderModel::Phase::Kind::recording) || model->errorMessage(); }, 20000));
    ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    EXPECT_TRUE(waitUntil([&] { return !serverWindow(&own).viewable; }, 3000));
    processEvents(1500);

    model->togglePause();
    ASSERT_TRUE(model->pauses().isPaused());
    // Launched again: the window comes back, the way to Resume.
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    processEvents(1000);
    model->togglePause();
    ASSERT_TRUE(waitUntil([&] { return !model->isResuming(); }, 3000));
    EXPECT_FALSE(model->pauses().isPaused());
    EXPECT_FALSE(own.isVisible());
    EXPECT_FALSE(serverWindow(&own).viewable);
    processEvents(1500);
    model->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return model->phase().is(RecorderModel::Phase::Kind::idle); }, 30000));
    EXPECT_TRUE(own.isVisible()) << "back once the recording is over";
    ASSERT_TRUE(model->lastRecording());

    media::MediaReader reader(model->lastRecording()->bundlePath + "/screen.mov");
    int pictures = 0;
    QList<double> showing;
    while (auto picture = reader.nextPicture(320, 180)) {
        ++pictures;
        // The window covers a sixth of the screen; nothing else that much in its colour.
        if (shareOf(*picture, magenta) > 0.1)
            showing.append(picture->time);
    }
    EXPECT_GT(pictures, 5);
    EXPECT_TRUE(showing.isEmpty()) << showing.size() << " pictures show the window, the first at "
                                   << (showing.isEmpty() ? 0.0 : showing.first()) << " s";
}

TEST(RecorderOnScreen, TheHintsPillCoversTheWholeHint)
{
    if (ranInChildOnX11())
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    // A plain light desktop, so that the dark pill shows where it is.
    QImage light(screen->geometry().size(), QImage::Format_RGB32);
    light.fill(QColor(200, 200, 200));
    QLabel desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint);
    ASSERT_TRUE(showDesktop(desktop, light, QPoint(0, 0)));

    ScreenAreaSelector selector;
    QFuture<std::optional<AreaSelection>> answer = selector.run();
    ASSERT_TRUE(waitForPanels(selector));
    QTest::qWait(200);
    const QImage shot = screen->grabWindow(0).toImage();
    shot.save(screenshotPath("area-selector-x11-hint"));
    Input input;
    input.key(escapeKey);
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }, 3000));

    // The hint sits on the screen's centre: its white text, and the dark
    // pill around it (in the picture's own pixels, whatever the scaling).
    const QPoint centre(shot.width() / 2, shot.height() / 2);
    const int band = int(12 * shot.height() / screen->geometry().height());
    int textLeft = shot.width(), textRight = -1;
    for (int y = centre.y() - band; y <= centre.y() + band; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) > 235) {
                textLeft = std::min(textLeft, x);
                textRight = std::max(textRight, x);
            }
    ASSERT_GT(textRight, textLeft) << "no hint found";
    const auto dark = [&](int x) { return qGray(shot.pixel(x, centre.y() - band)) < 80; };
    int pillLeft = textLeft + (textRight - textLeft) / 2, pillRight = pillLeft;
    while (pillLeft > 0 && dark(pillLeft - 1))
        --pillLeft;
    while (pillRight < shot.width() - 1 && dark(pillRight + 1))
        ++pillRight;
    EXPECT_TRUE(dark(textLeft + (textRight - textLeft) / 2)) << "no pill above the hint's middle";
    EXPECT_LT(pillLeft, textLeft);
    EXPECT_GT(pillRight, textRight);
}

namespace {

// A window of one colour that nothing but the test paints, at root pixels.
class Paper {
public:
    Paper(const QRect& frame, uint32_t rgb)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t values[] = {rgb, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(frame.x()), int16_t(frame.y()),
            uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, window);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~Paper() { xcb_disconnect(m_connection); }

private:
    xcb_connection_t* m_connection;
};

// The real capture engine and overlays, with the test's own settings and
// recordings folder; no window of the application is hidden, no editor opens.
struct RealRecorder {
    RealRecorder()
    {
        RecorderModel::Environment environment = RecorderModel::Environment::system();
        environment.settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        environment.recordingsFolder = [this] { return folder.filePath("Recordings"); };
        environment.ownWindows = [this] { return own; };
        environment.openEditor = [this](const QString& bundle) { opened.append(bundle); };
        environment.activateApplication = [] {};
        environment.showRecorderPage = [] {};
        environment.makeStatusItem = [](RecordingStatusItem::Actions actions) {
            return RecordingStatusItem::invisible(std::move(actions));
        };
        model = std::make_unique<RecorderModel>(std::move(environment));
        model->choices().setSystemAudio(false);
        model->choices().setMicrophoneID(QString());
        model->choices().setFps(30);
    }

    PermissionGuard permissions {std::make_shared<FixedPermissions>()};
    QTemporaryDir folder;
    QStringList opened;
    QList<QWidget*> own; // the application's windows, hidden while recording
    std::unique_ptr<RecorderModel> model;
};

// Grants every permission, but from its `heldFrom`-th request for screen
// recording on answers only once released, as a desktop's prompt does. A
// request is asked off the main thread; the main thread only reads the status.
class HeldPermissions : public PermissionProbe {
public:
    explicit HeldPermissions(int heldFrom)
        : m_heldFrom(heldFrom)
    {
    }
    ~HeldPermissions() override { release(); }
    PermissionStatus status(Permission permission) const override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return PermissionStatus::granted;
        std::unique_lock lock(m_mutex);
        if (permission == Permission::screenRecording && ++m_asked >= m_heldFrom)
            m_released.wait(lock, [this] { return !m_held; });
        return PermissionStatus::granted;
    }
    int asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

private:
    const int m_heldFrom;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    mutable int m_asked = 0;
    bool m_held = true;
};

// The area selection view shown on `screen` while a selector runs.
AreaSelectionView* selectionViewOn(QScreen* screen)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->screen() == screen)
            if (auto* view = widget->findChild<AreaSelectionView*>())
                return view;
    }
    return nullptr;
}

// Asks the recorder for an area and drags on `screen` (at the root's origin)
// from root pixel `from` to `to`, the button still down: the selector's view
// there once it shows the drag's end, or none.
AreaSelectionView* dragArea(RecorderModel& model, QScreen* screen, Input& input, QPoint from, QPoint to)
{
    model.selectArea();
    AreaSelectionView* view = nullptr;
    if (!waitUntil([&] { return (view = selectionViewOn(screen)) && view->window()->windowHandle()->isExposed(); }, 5000))
        return nullptr;
    QTest::qWait(300);
    input.move(from.x(), from.y());
    input.button(true);
    input.move((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    input.move(to.x(), to.y());
    // Whole points and even sizes keep the selection's corner within a few
    // pixels of the pointer.
    const bool reached = waitUntil(
        [&] {
            if (!view->selection())
                return false;
            const QRectF end = AreaSelector::finishedRect(*view->selection(), view->pixelRatio());
            return std::abs(end.right() - to.x()) <= 3 && std::abs(end.bottom() - to.y()) <= 3;
        },
        5000);
    processEvents(300); // and is drawn
    return reached ? view : nullptr;
}

// Where the server shows the countdown's bubble: its middle, in root pixels.
std::optional<QPoint> bubbleCentre(const CountdownOverlay& overlay)
{
    if (!overlay.panel())
        return std::nullopt;
    const ServerWindow shown = serverWindow(overlay.panel());
    if (!shown.frame.isValid())
        return std::nullopt;
    return shown.frame.topLeft() + QPoint(shown.frame.width() / 2, shown.frame.height() / 2);
}

} // namespace

TEST(RecorderOnScreen, AnAreaDraggedAtTwiceTheScaleIsRecordedWhereAndAsLargeAsItWasDragged)
{
    if (ranInChildOnX11({.size = QSize(2560, 1600), .resources = "Xft.dpi: 192"}))
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0) << "Qt does not draw this desktop at 2×";
    // Red where the area will be dragged, on the black screen.
    const QRect dragged(1000, 400, 500, 400);
    Paper red(dragged, 0xd02020);
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::area);
    model.choices().setCountdown(1);
    RecorderView page(model);

    Input input;
    AreaSelectionView* view = dragArea(model, screen, input, dragged.topLeft(), dragged.topLeft() + QPoint(dragged.width(), dragged.height()));
    ASSERT_NE(view, nullptr) << "no area selector, or no drag on it";
    EXPECT_EQ(view->sizeLabel(), "500 × 400 px");
    const QImage dragging = screen->grabWindow(0).toImage();
    input.button(false);
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::idle) && model.sources().area(); }, 5000));
    EXPECT_EQ(model.sources().area()->rect, QRectF(dragged));
    EXPECT_TRUE(page.sourceLineText().contains("500 × 400 px")) << page.sourceLineText().toStdString();

    // The countdown stands on the middle of the area.
    model.startRecording();
    ASSERT_TRUE(waitUntil([&] { return model.countdownOverlay() && bubbleCentre(*model.countdownOverlay()); }, 5000));
    const QPoint centre = *bubbleCentre(*model.countdownOverlay());
    EXPECT_LE((centre - dragged.center()).manhattanLength(), 2) << centre.x() << "," << centre.y();
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::recording); }, 10000))
        << model.errorMessage().value_or("").toStdString();
    processEvents(500);
    // The pointer over the area's middle, as the user's mouse.
    input.move(dragged.center().x(), dragged.center().y());
    processEvents(700);
    model.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::idle); }, 30000));
    ASSERT_TRUE(model.lastRecording()) << model.errorMessage().value_or("").toStdString();

    // Recorded in the screen's pixels, where and as large as it was dragged.
    const QString bundle = model.lastRecording()->bundlePath;
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_EQ(manifest.source.captureRect, QRectF(dragged));
    EXPECT_EQ(manifest.source.pixelSize, QSizeF(500, 400));
    // The pointer recorded in the same pixels (y up from the bottom of the screen).
    QFile events(bundle + "/events.jsonl");
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QByteArray over = EventsFile::moveLine(0, dragged.center().x(), 1600 - dragged.center().y()).mid(QByteArray("{\"t\":0.0,").size());
    EXPECT_TRUE(events.readAll().contains(over)) << over.toStdString();
    media::MediaReader reader(bundle + "/screen.mov");
    const std::optional<media::Picture> frame = reader.nextPicture();
    ASSERT_TRUE(frame);
    ASSERT_EQ(QSize(frame->width, frame->height), QSize(500, 400));
    const QImage picture(frame->data.data(), frame->width, frame->height, int(frame->strides[0]), QImage::Format_ARGB32);
    for (const QPoint p : {QPoint(1, 1), QPoint(498, 1), QPoint(1, 398), QPoint(498, 398), QPoint(250, 200)}) {
        const QColor c = picture.pixelColor(p);
        EXPECT_TRUE(c.red() > 180 && c.green() < 70 && c.blue() < 70) << p.x() << "," << p.y() << " is " << c.name().toStdString();
    }

    // For people: the drag on the screen, and the recording's frame beside it.
    QImage both(dragging.width() / 2 + 520, std::max(dragging.height() / 2, 420), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(QRect(0, 0, dragging.width() / 2, dragging.height() / 2), dragging);
    painter.drawImage(QPoint(dragging.width() / 2 + 10, 10), picture.copy());
    painter.end();
    both.save(screenshotPath("area-at-2x-and-its-recorded-frame"));
}

TEST(RecorderOnScreen, OnMonitorsOfMixedScalesAnAreaAndItsCountdownAreInThatMonitorsPixels)
{
    if (ranInChildOnX11({.size = QSize(3840, 1080),
            .monitors = {{"LEFT", "1920/508x1080/286+0+0", "screen"}, {"RIGHT", "1920/508x1080/286+1920+0", "none"}},
            .screenScaleFactors = "LEFT=2;RIGHT=1"}))
        return;
    RealRecorder recorder;
    recorder.model->choices().setMode(RecorderModel::Mode::area);
    MainTask listing = recorder.model->sources().refreshSources();
    ASSERT_TRUE(waitUntil([&] { return listing.isFinished(); }, 10000));
    Input input;
    // Qt places the pointer on whole points: at 2× on even pixels. At 1× a
    // drag 485 × 301 pixels large selects 484 × 300, the size recorded.
    const std::tuple<const char*, double, QPoint> monitors[] = {{"LEFT", 2.0, QPoint(584, 400)}, {"RIGHT", 1.0, QPoint(585, 401)}};
    for (const auto& [name, scale, end] : monitors) {
        SCOPED_TRACE(name);
        QScreen* screen = nullptr;
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == QLatin1String(name))
                screen = s;
        ASSERT_NE(screen, nullptr) << "Qt shows no screen " << name;
        ASSERT_EQ(screen->devicePixelRatio(), scale);
        const std::optional<uint32_t> display = orlentis::testing::monitorID(QString::fromLatin1(name));
        ASSERT_TRUE(display);
        const QPoint origin = QString::fromLatin1(name) == "LEFT" ? QPoint(0, 0) : QPoint(1920, 0);

        ScreenAreaSelector selector;
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        ASSERT_TRUE(waitForPanels(selector));
        QTest::qWait(200);
        input.move(origin.x() + 100, origin.y() + 100);
        input.button(true);
        input.move(origin.x() + 300, origin.y() + 300);
        input.move(origin.x() + end.x(), origin.y() + end.y());
        QTest::qWait(200);
        AreaSelectionView* view = selector.viewOn(screen);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->sizeLabel(), "484 × 300 px");
        input.button(false);
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }, 3000));
        ASSERT_TRUE(answer.result());
        EXPECT_EQ(answer.result()->displayID, *display);
        EXPECT_EQ(answer.result()->rect, QRectF(100, 100, 484, 300));

        recorder.model->sources().setArea(answer.result());
        const std::optional<RecordingOptions> options = recorder.model->sources().makeOptions();
        ASSERT_TRUE(options);
        QScreen* countdownScreen = recorder.model->sources().countdownScreen(*options);
        EXPECT_EQ(countdownScreen, screen);
        CountdownOverlay countdown(3, countdownScreen, true);
        countdown.setCentre(recorder.model->sources().countdownCentre(*options, countdownScreen));
        QFuture<bool> counting = countdown.run({});
        ASSERT_TRUE(waitUntil([&] { return bubbleCentre(countdown).has_value(); }, 3000));
        const QPoint centre = *bubbleCentre(countdown);
        EXPECT_LE((centre - (origin + QPoint(342, 250))).manhattanLength(), 2) << centre.x() << "," << centre.y();
        countdown.cancel();
        ASSERT_TRUE(waitUntil([&] { return counting.isFinished(); }, 3000));
    }
}

namespace {

std::string text(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// A window over the screen from its top-left corner showing `picture` in
// root pixels, which nothing but the test paints.
class PicturePaper {
public:
    explicit PicturePaper(const QImage& picture)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        const auto width = uint16_t(image.width());
        xcb_create_pixmap(m_connection, screen->root_depth, pixmap, screen->root, width, uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
        // In bands small enough for one request each.
        constexpr int band = 16;
        for (int top = 0; top < image.height(); top += band) {
            const QImage rows = image.copy(0, top, image.width(), std::min(band, image.height() - top));
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, uint16_t(rows.height()), 0,
                int16_t(top), 0, screen->root_depth, uint32_t(rows.sizeInBytes()), rows.constBits());
        }
        xcb_free_gc(m_connection, gc);
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t values[] = {pixmap, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, uint16_t(image.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, window);
        xcb_free_pixmap(m_connection, pixmap);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~PicturePaper() { xcb_disconnect(m_connection); }

private:
    xcb_connection_t* m_connection;
};

// An area dragged through the real selector at a fractional scale and
// recorded by the real recorder: the pixels shown undimmed, the label, the
// area chosen, the manifest's captureRect and every picture of the
// recording are one rectangle, in the screen's pixels, where the drag was.
void expectTheAreaShownIsTheAreaRecorded(double scale, QPoint from, QPoint to, const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), scale) << "Qt does not draw this desktop at " << scale << "×";
    const QSize pixels = (QSizeF(screen->geometry().size()) * scale).toSize();
    const QImage background = texture(pixels);
    PicturePaper paper(background);
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::area);
    model.choices().setCountdown(0);
    RecorderView page(model);

    Input input;
    AreaSelectionView* view = dragArea(model, screen, input, from, to);
    ASSERT_NE(view, nullptr) << "no area selector, or no drag on it";
    const QRect shown = AreaSelector::finishedRect(*view->selection(), scale).toRect();
    SCOPED_TRACE("selected " + text(shown));
    // Where the drag was, to the pixel that whole points allow, and of a size a recording holds.
    EXPECT_LE(std::abs(shown.left() - from.x()) + std::abs(shown.top() - from.y()), 2);
    EXPECT_LE(std::abs(shown.left() + shown.width() - to.x()) + std::abs(shown.top() + shown.height() - to.y()), 4);
    EXPECT_EQ(shown.width() % 2, 0);
    EXPECT_EQ(shown.height() % 2, 0);
    const QString label = QStringLiteral("%1 × %2 px").arg(shown.width()).arg(shown.height());
    EXPECT_EQ(view->sizeLabel().value_or("none").toStdString(), label.toStdString());

    // The pixels the selector shows undimmed are those of the area (above
    // its size label, whose letters may take any grey).
    const QImage dragging = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(dragging.size(), pixels);
    QRect undimmed;
    qint64 count = 0;
    for (int y = 0; y < std::min(dragging.height(), shown.bottom() + int(4 * scale)); ++y)
        for (int x = 0; x < dragging.width(); ++x)
            if (dragging.pixel(x, y) == background.pixel(x, y)) {
                undimmed |= QRect(x, y, 1, 1);
                ++count;
            }
    EXPECT_EQ(undimmed, shown) << text(undimmed) << " undimmed, " << text(shown) << " selected";
    EXPECT_EQ(count, qint64(shown.width()) * shown.height());
    dragging.save(screenshotPath(name + "-selection"));

    input.button(false);
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::idle) && model.sources().area(); }, 5000));
    EXPECT_EQ(model.sources().area()->rect, QRectF(shown)) << text(model.sources().area()->rect);
    EXPECT_TRUE(page.sourceLineText().contains(label)) << page.sourceLineText().toStdString();

    // Recorded with the pointer out of the way.
    input.move(4, 4);
    model.startRecording();
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::recording); }, 10000))
        << model.errorMessage().value_or("").toStdString();
    processEvents(1000);
    model.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::idle); }, 30000));
    ASSERT_TRUE(model.lastRecording()) << model.errorMessage().value_or("").toStdString();
    const QString bundle = model.lastRecording()->bundlePath;
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_EQ(manifest.source.captureRect, QRectF(shown)) << text(manifest.source.captureRect);
    EXPECT_EQ(manifest.source.pixelSize, QSizeF(shown.size()));

    // Each picture's first and last rows and columns are the area's.
    media::MediaReader reader(bundle + "/screen.mov");
    QImage first;
    int pictures = 0;
    while (const std::optional<media::Picture> frame = reader.nextPicture()) {
        SCOPED_TRACE(frame->time);
        ++pictures;
        ASSERT_EQ(QSize(frame->width, frame->height), shown.size()) << frame->width << "×" << frame->height;
        const QImage picture = QImage(frame->data.data(), frame->width, frame->height, int(frame->strides[0]), QImage::Format_RGB32).copy();
        const int w = picture.width(), h = picture.height();
        const auto offset = [&](const QRect& line) {
            const QPoint off = lineOffset(picture, line, background, shown.topLeft());
            return QStringLiteral("%1,%2").arg(off.x()).arg(off.y()).toStdString();
        };
        EXPECT_EQ(offset(QRect(0, 0, w, 1)), "0,0") << "the first row";
        EXPECT_EQ(offset(QRect(0, h - 1, w, 1)), "0,0") << "the last row";
        EXPECT_EQ(offset(QRect(0, 0, 1, h)), "0,0") << "the first column";
        EXPECT_EQ(offset(QRect(w - 1, 0, 1, h)), "0,0") << "the last column";
        if (first.isNull())
            first = picture;
    }
    ASSERT_GE(pictures, 1);

    // For people: the selection's corners on the screen while it was
    // dragged, and the recording's first picture's corners where they
    // belong on the same grid, eight times as large.
    constexpr int reach = 12, zoom = 8;
    const int side = 2 * reach * zoom;
    QImage edges(2 * side + 30, 2 * side + 30, QImage::Format_RGB32);
    edges.fill(Qt::white);
    QPainter painter(&edges);
    const QPoint corners[] = {shown.topLeft(), shown.topLeft() + QPoint(shown.width(), shown.height())};
    for (int i = 0; i < 2; ++i) {
        const QRect around(corners[i] - QPoint(reach, reach), QSize(2 * reach, 2 * reach));
        const QRect onScreen(10, 10 + i * (side + 10), side, side);
        painter.drawImage(onScreen, dragging.copy(around));
        // The recording's pixels at their place on the screen, on black.
        QImage recorded(around.size(), QImage::Format_RGB32);
        recorded.fill(Qt::black);
        QPainter place(&recorded);
        place.drawImage(shown.topLeft() - around.topLeft(), first);
        place.end();
        painter.drawImage(onScreen.translated(side + 10, 0), recorded);
    }
    painter.end();
    edges.save(screenshotPath(name + "-recording-edges"));
}

} // namespace

TEST(RecorderOnScreen, AtOneAndAQuarterTheAreaShownLabelledAndRecordedIsOneRectangle)
{
    if (ranInChildOnX11({.resources = "Xft.dpi: 120"}))
        return;
    expectTheAreaShownIsTheAreaRecorded(1.25, QPoint(501, 301), QPoint(918, 635), "area-at-1.25x");
}

TEST(RecorderOnScreen, AtOneAndAHalfTheAreaShownLabelledAndRecordedIsOneRectangle)
{
    if (ranInChildOnX11({.resources = "Xft.dpi: 144"}))
        return;
    expectTheAreaShownIsTheAreaRecorded(1.5, QPoint(602, 302), QPoint(1101, 702), "area-at-1.5x");
}

TEST(RecorderOnScreen, AtOneAndThreeQuartersTheAreaShownLabelledAndRecordedIsOneRectangle)
{
    if (ranInChildOnX11({.resources = "Xft.dpi: 168"}))
        return;
    expectTheAreaShownIsTheAreaRecorded(1.75, QPoint(703, 405), QPoint(1290, 861), "area-at-1.75x");
}

TEST(RecorderOnScreen, ThePageFollowsMonitorsThatComeAndGoAndSaysWhenTheChosenOneWent)
{
    if (ranInChildOnX11({.size = QSize(3286, 1080), .monitors = {{"MAIN", "1920/508x1080/286+0+0", "screen"}}}))
        return;
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::display);
    RecorderView page(model);
    page.resize(1100, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(waitUntil([&] { return model.sources().displays().size() == 1; }, 10000));
    EXPECT_FALSE(page.displayPicker()->isVisible());

    // A monitor plugged in: the server tells no client, the page finds it.
    ASSERT_TRUE(orlentis::testing::xrandr({"--setmonitor", "LAPTOP", "1366/300x768/200+1920+0", "none"}));
    ASSERT_TRUE(waitUntil([&] { return model.sources().displays().size() == 2; }, 5000)) << "the page kept one display";
    processEvents(300);
    EXPECT_TRUE(page.displayPicker()->isVisible());
    EXPECT_EQ(page.displayPicker()->count(), 2);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(screenshotPath("recorder-page-monitor-added"));

    // The chosen one unplugged: another is chosen, and the page says why.
    const std::optional<uint32_t> laptop = orlentis::testing::monitorID("LAPTOP");
    ASSERT_TRUE(laptop);
    page.displayPicker()->setCurrentIndex(page.displayPicker()->findData(*laptop));
    emit page.displayPicker()->activated(page.displayPicker()->currentIndex());
    ASSERT_EQ(model.sources().displayID(), laptop);
    ASSERT_TRUE(orlentis::testing::xrandr({"--delmonitor", "LAPTOP"}));
    ASSERT_TRUE(waitUntil([&] { return model.sources().displays().size() == 1; }, 5000)) << "the page kept the monitor removed";
    EXPECT_EQ(model.sources().displayID(), orlentis::testing::monitorID("MAIN"));
    processEvents(100);
    EXPECT_EQ(page.errorLabel()->text(), "The display \u201CLAPTOP\u201D was disconnected.");
    EXPECT_FALSE(page.displayPicker()->isVisible());
}

TEST(RecorderOnScreen, ARecordingOfAMonitorThatIsUnpluggedStopsAsAfterAStopAndSaysSo)
{
    if (ranInChildOnX11({.size = QSize(3286, 1080),
            .monitors = {{"MAIN", "1920/508x1080/286+0+0", "screen"}, {"LAPTOP", "1366/300x768/200+1920+0", "none"}}}))
        return;
    orlentis::testing::ChangingWindow changing(QRect(2100, 100, 400, 300));
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::display);
    model.choices().setCountdown(0);
    RecorderView page(model);
    page.resize(1100, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(waitUntil([&] { return model.sources().displays().size() == 2; }, 10000));
    const std::optional<uint32_t> laptop = orlentis::testing::monitorID("LAPTOP");
    ASSERT_TRUE(laptop);
    model.sources().setDisplayID(laptop);

    model.startRecording();
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::recording); }, 20000))
        << model.errorMessage().value_or("").toStdString();
    processEvents(1000);
    ASSERT_TRUE(orlentis::testing::xrandr({"--delmonitor", "LAPTOP"}));

    // Finished as after a Stop: the bundle complete, the editor opened on it.
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::idle) && model.lastRecording(); }, 10000))
        << "the recording went on";
    EXPECT_EQ(model.errorMessage(), "Recording stopped: the display was disconnected.");
    const QString bundle = model.lastRecording()->bundlePath;
    EXPECT_EQ(recorder.opened, QStringList {bundle});
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_TRUE(manifest.finished);
    EXPECT_GT(manifest.tracks.value("screen").appended.value_or(0), 0);
    // The page's list lost the display without a word of its own over the reason.
    ASSERT_TRUE(waitUntil([&] { return model.sources().displays().size() == 1; }, 5000));
    processEvents(300);
    EXPECT_EQ(page.errorLabel()->text(), "Recording stopped: the display was disconnected.");
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(screenshotPath("recorder-page-display-disconnected"));
}

TEST(RecorderOnScreen, TheWindowListFollowsWindowsThatOpenCloseAndAreMinimisedWhileThePageShows)
{
    if (ranInChildOnX11())
        return;
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::window);
    RecorderView page(model);
    page.resize(1100, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(waitUntil([&] { return model.sources().displays().size() == 1; }, 10000));
    const auto listed = [&](uint32_t id) {
        const auto& windows = model.sources().windows();
        return std::any_of(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.id == id; });
    };

    // Nothing asks the page to list again: the X server tells it.
    auto notes = std::make_optional<TitledWindow>(QStringLiteral("Shopping list"), QRect(1300, 600, 400, 300));
    ASSERT_TRUE(notes->waitUntilListed());
    const uint32_t id = notes->id();
    ASSERT_TRUE(waitUntil([&] { return listed(id); }, 5000)) << "the page did not list the window opened";
    model.sources().setWindowID(id);
    processEvents(100);
    EXPECT_TRUE(page.sourceLineText().contains("Shopping list")) << page.sourceLineText().toStdString();
    EXPECT_TRUE(model.sources().hasSource());

    // Minimised it cannot be recorded: it leaves the list and the choice;
    // restored it is listed again, not chosen again.
    ASSERT_TRUE(notes->minimise());
    ASSERT_TRUE(waitUntil([&] { return !listed(id); }, 5000)) << "the page kept the window minimised";
    EXPECT_EQ(model.sources().windowID(), std::nullopt);
    ASSERT_TRUE(notes->restore());
    ASSERT_TRUE(waitUntil([&] { return listed(id); }, 5000)) << "the page did not list the window restored";
    EXPECT_EQ(model.sources().windowID(), std::nullopt);

    // Closed: gone from the list and the choice, Record waits for another.
    model.sources().setWindowID(id);
    notes.reset();
    ASSERT_TRUE(waitUntil([&] { return !listed(id); }, 5000)) << "the page kept the window closed";
    EXPECT_EQ(model.sources().windowID(), std::nullopt);
    processEvents(100);
    EXPECT_EQ(page.sourceLineText(), "Choose a window to record");
    EXPECT_FALSE(model.sources().hasSource());
    EXPECT_FALSE(model.errorMessage());
}

TEST(RecorderOnScreen, ThePreviewIsTakenAgainWhenTheScreenChangesAtTheSizeItIsShownAndRestsWhenItIsStill)
{
    if (ranInChildOnX11())
        return;
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::display);
    RecorderView page(model);
    page.move(0, 0);
    page.resize(1100, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(waitUntil([&] { return !model.sources().preview().isNull(); }, 10000));
    // Taken at the pane's size in pixels, not the screen's.
    const QImage first = model.sources().preview();
    EXPECT_LE(first.width(), int(std::ceil(page.previewPane()->width() * page.previewPane()->devicePixelRatioF())));
    EXPECT_GE(first.width(), 320);

    // A window drawn beside the page: the preview shows it.
    const QRect beside(1400, 760, 400, 250);
    Paper green(beside, 0x20c040);
    const auto showsGreen = [&] {
        const QImage& preview = model.sources().preview();
        const double scale = double(preview.width()) / 1920;
        const QColor c = preview.pixelColor((QPointF(beside.center()) * scale).toPoint());
        return c.green() > 150 && c.red() < 80 && c.blue() < 110;
    };
    ASSERT_TRUE(waitUntil(showsGreen, 10000)) << "the preview did not follow the screen";
    model.sources().preview().save(screenshotPath("recorder-page-x11-preview-following"));

    // Then nothing changes on the screen but the page itself, which shows
    // the preview: no new picture is taken (on a timer, the count would
    // grow every second).
    int count = page.previewRefreshes();
    QElapsedTimer still;
    still.start();
    const bool rests = waitUntil(
        [&] {
            if (page.previewRefreshes() != count) {
                count = page.previewRefreshes();
                still.restart();
            }
            return still.elapsed() > 3000;
        },
        30000);
    EXPECT_TRUE(rests) << "the preview was taken again and again on a still screen";
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(screenshotPath("recorder-page-x11-preview-still"));

    // Made larger, the page takes its preview again at the size it shows.
    page.resize(1600, 1000);
    EXPECT_TRUE(waitUntil([&] { return model.sources().preview().width() > first.width(); }, 10000))
        << "the preview stayed " << model.sources().preview().width() << " wide in a pane "
        << page.previewPane()->width() << " wide";
}

// The shortcut pressed again in each step of a start: before the first
// picture the start is withdrawn (no bundle, no card, no editor, and no
// recording turns up later); after it the recording stops at once.
TEST(RecorderOnScreen, TheShortcutPressedAgainInEachStepOfTheStartWithdrawsItOrStopsAtOnce)
{
    if (ranInChildOnX11())
        return;
    enum class Step { permission,
        countdown,
        windowsGoing,
        captureStarting,
        firstPicture };
    const struct {
        Step step;
        const char* name;
    } cases[] = {
        {Step::permission, "while the permission is asked"},
        {Step::countdown, "during the countdown"},
        {Step::windowsGoing, "while a window shown meanwhile goes, after the countdown"},
        {Step::captureStarting, "while the capture starts"},
        {Step::firstPicture, "right after the first picture"},
    };
    orlentis::testing::ChangingWindow changing(QRect(100, 100, 400, 300));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealRecorder recorder;
        // The model asks once, the session once more: the session's question waits.
        auto probe = std::make_shared<HeldPermissions>(c.step == Step::permission ? 1 : c.step == Step::captureStarting ? 2
                                                                                                                        : 1000);
        PermissionGuard held(probe);
        QWidget window;
        window.resize(300, 200);
        window.show();
        recorder.own = {&window};
        RecorderModel& model = *recorder.model;
        model.choices().setMode(RecorderModel::Mode::display);
        model.choices().setCountdown(c.step == Step::countdown || c.step == Step::windowsGoing ? 1 : 0);
        MainTask listing = model.sources().refreshSources();
        ASSERT_TRUE(waitUntil([&] { return listing.isFinished() && model.sources().hasSource(); }, 10000));
        const QString recordings = recorder.folder.filePath("Recordings");
        const auto bundles = [&] { return QDir(recordings).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };

        model.startRecording();
        switch (c.step) {
        case Step::permission:
            ASSERT_TRUE(waitUntil([&] { return probe->asked() == 1; }, 10000));
            break;
        case Step::countdown:
            ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderModel::Phase::Kind::countdown); }, 10000));
            ASSERT_TRUE(model.countdownOverlay());
            break;
        case Step::windowsGoing:
            ASSERT_TRUE(waitUntil([&] { return model.countdownOverlay() != nullptr; }, 10000));
            window.show(); // a launch brings it back during the countdown
            ASSERT_TRUE(waitUntil([&] { return !model.countdownOverlay(); }, 10000));
            ASSERT_FALSE(model.session()) << "the capture did not wait for the window to go";
            break;
        case Step::captureStarting:
            ASSERT_TRUE(waitUntil([&] { return probe->asked() == 2; }, 10000));
            ASSERT_TRUE(model.session());
            break;
        case Step::firstPicture:
            ASSERT_TRUE(waitUntil(
                [&] {
                    return model.session() && model.phase().is(RecorderModel::Phase::Kind::recording)
                        && QFile::exists(QDir(model.session()->bundlePath()).filePath("screen.mov"));
                },
                20000))
                << model.errorMessage().value_or("").toStdString();
            break;
        }
        EXPECT_TRUE(model.isBusy());
        model.toggleRecording();
        probe->release();

        if (c.step == Step::firstPicture) {
            EXPECT_FALSE(model.phase().is(RecorderModel::Phase::Kind::recording)) << "the recording went on";
            ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 20000));
            ASSERT_EQ(bundles().size(), 1);
            EXPECT_EQ(recorder.opened.size(), 1);
            ASSERT_TRUE(model.lastRecording());
            const RecordingManifest manifest = RecordingManifest::read(model.lastRecording()->bundlePath);
            EXPECT_TRUE(manifest.finished);
            EXPECT_GT(manifest.tracks.value("screen").appended.value_or(0), 0);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 20000)) << "the start went on";
        processEvents(500); // and nothing starts later
        EXPECT_TRUE(model.phase().is(RecorderModel::Phase::Kind::idle));
        EXPECT_FALSE(model.isBusy());
        EXPECT_FALSE(model.session());
        EXPECT_TRUE(bundles().isEmpty()) << bundles().join(", ").toStdString();
        EXPECT_TRUE(recorder.opened.isEmpty());
        EXPECT_FALSE(model.lastRecording());
        EXPECT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
        EXPECT_TRUE(window.isVisible()) << "the window stays hidden";
    }
}

namespace {

// A window of one colour that, as applications do, draws itself whenever
// the server asks (nothing of it is the server's background).
class SelfDrawn : public QWidget {
public:
    SelfDrawn(const QRect& frame, QColor colour)
        : m_colour(colour)
    {
        // Managed, as the windows listed for recording are.
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(frame);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 16 && std::abs(qGreen(a) - b.green()) < 16 && std::abs(qBlue(a) - b.blue()) < 16;
}

} // namespace

// A window's tile is its own picture also where another window covers it or
// the screen's edge cuts it off: what it draws there once the server keeps
// it off the screen.
TEST(RecorderOnScreen, AWindowsTileShowsItWhereItIsCoveredOrOffTheScreen)
{
    if (ranInChildOnX11())
        return;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QColor green(40, 170, 70);
    const struct {
        const char* name;
        QRect frame;
        QPointF hidden; // a hidden point, as a fraction of the window
    } cases[] = {
        {"covered by another window", QRect(200, 200, 400, 300), QPointF(0.5, 0.5)},
        {"partly off the screen", QRect(screen.right() - 150, 300, 400, 300), QPointF(0.8, 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelfDrawn window(c.frame, green);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(c.frame.topLeft()); // where the window manager may not put it at first
        ASSERT_TRUE(waitUntil([&] { return serverWindow(&window).frame.topLeft() == c.frame.topLeft(); }, 5000))
            << "the window manager kept the window elsewhere";
        SelfDrawn cover(QRect(150, 150, 500, 400), QColor(200, 40, 40));
        if (c.hidden == QPointF(0.5, 0.5)) {
            cover.show();
            cover.raise();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
        }
        processEvents(300);

        // Taken off this thread: the window draws meanwhile.
        X11Thumbnailer thumbnailer;
        const uint32_t id = uint32_t(window.winId());
        std::future<QHash<uint32_t, QImage>> taking = std::async(std::launch::async, [&] { return thumbnailer.images({id}, 400); });
        ASSERT_TRUE(waitUntil([&] { return taking.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        const QImage tile = taking.get().value(id);
        ASSERT_FALSE(tile.isNull());
        tile.save(screenshotPath(QStringLiteral("window-tile-%1").arg(c.hidden == QPointF(0.5, 0.5) ? "covered" : "off-screen")));
        const QPoint at(int(c.hidden.x() * tile.width()), int(c.hidden.y() * tile.height()));
        EXPECT_TRUE(near(tile.pixel(at), green)) << std::hex << tile.pixel(at);
    }
}

// While the page shows its windows, a window that changes shows the change
// in its tile; the tile stays the same widget (its place and focus kept).
TEST(RecorderOnScreen, TheWindowTilesFollowWhatTheWindowsShowWhileThePageShows)
{
    if (ranInChildOnX11())
        return;
    orlentis::testing::TitledWindow window(QStringLiteral("Tile me"), QRect(1300, 600, 400, 300));
    ASSERT_TRUE(window.waitUntilListed());
    window.paint(0x2050c0);
    RealRecorder recorder;
    RecorderModel& model = *recorder.model;
    model.choices().setMode(RecorderModel::Mode::window);
    RecorderView page(model);
    page.resize(1100, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto tileOf = [&]() -> WindowTile* {
        for (WindowTile* tile : page.findChildren<WindowTile*>()) {
            if (tile->isVisible() && tile->window().id == window.id())
                return tile;
        }
        return nullptr;
    };
    const auto shows = [&](WindowTile* tile, QColor colour) {
        const QImage& picture = tile->thumbnail();
        return !picture.isNull() && near(picture.pixel(picture.width() / 2, picture.height() / 2), colour);
    };
    WindowTile* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = tileOf()) && shows(tile, QColor(0x2050c0)); }, 15000)) << "no tile of the window";
    for (const uint32_t rgb : {0xc08020u, 0x30a050u}) {
        window.paint(rgb);
        EXPECT_TRUE(waitUntil([&] { return shows(tile, QColor(rgb)); }, 4 * RecorderView::tileRefreshMilliseconds))
            << "the tile stayed as it was (" << std::hex << rgb << ")";
        EXPECT_EQ(tileOf(), tile);
    }
    // Given another shape, the tile takes it.
    ASSERT_TRUE(window.resize(QSize(600, 200)));
    window.paint(0x2050c0);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage& picture = tile->thumbnail();
            return shows(tile, QColor(0x2050c0)) && std::abs(double(picture.width()) / picture.height() - 3.0) < 0.1;
        },
        4 * RecorderView::tileRefreshMilliseconds))
        << "the tile is " << tile->thumbnail().width() << "x" << tile->thumbnail().height();
}
