// Which windows can be recorded, and the displays and windows of the test X
// server.
#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/wayland/PortalCaptureBackend.h"
#include "RecorderKit/x11/X11Sources.h"
#include "RecorderKit/PulseAudio.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orlentis;

// The base window passes each rule by a little: 81 on both sides, titled, and with a pid other
// than the 7 given as the own process. Each case then changes one thing, so a failure points at
// one rule. Both sides must exceed 80, so 80 × 200 is refused. A window without a pid is kept, as
// nothing shows it to be the process's own.
TEST(CaptureSources, RecordableWindows)
{
    XWindow base;
    base.id = 5;
    base.title = QStringLiteral("Notes");
    base.frame = QRectF(0, 0, 81, 81);
    base.pid = 42;
    const struct {
        const char* what;
        std::function<void(XWindow&)> change;
        bool kept;
    } cases[] = {
        {"81 × 81", [](XWindow&) {}, true},
        {"80 wide", [](XWindow& w) { w.frame.setWidth(80); }, false},
        {"80 tall", [](XWindow& w) { w.frame.setHeight(80); }, false},
        {"80 × 200", [](XWindow& w) { w.frame.setSize({80, 200}); }, false},
        {"own process", [](XWindow& w) { w.pid = 7; }, false},
        {"no pid", [](XWindow& w) { w.pid.reset(); }, true},
        {"untitled", [](XWindow& w) { w.title.clear(); }, false},
        {"dock or menu", [](XWindow& w) { w.normalLayer = false; }, false},
        {"minimised", [](XWindow& w) { w.onScreen = false; }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that changes don't add up.
        XWindow w = base;
        c.change(w);
        EXPECT_EQ(CaptureSources::isRecordable(w, 7), c.kept) << c.what;
    }
}

TEST(CaptureSources, DisplayWithoutNameIsNumbered)
{
    XMonitor monitor;
    monitor.id = 66;
    monitor.frame = QRect(1920, 0, 1280, 1024);
    const DisplayInfo info = CaptureSources::displayInfo(monitor);
    EXPECT_EQ(info.name, QStringLiteral("Display 66"));
    EXPECT_EQ(info.scale, 1.0);
    // The pixel size is the frame's size times the scale, here 1.0.
    EXPECT_EQ(info.pixelSize(), QSizeF(1280, 1024));
    EXPECT_EQ(info.frame, QRectF(1920, 0, 1280, 1024));
}

// The name shown is the display name if there is one, then the connector, and only then the number
// made from the id.
TEST(CaptureSources, DisplaysGoByTheMonitorsOwnName)
{
    XMonitor monitor;
    monitor.id = 66;
    monitor.name = QStringLiteral("DP-2");
    EXPECT_EQ(CaptureSources::displayInfo(monitor).name, QStringLiteral("DP-2"));
    monitor.displayName = QStringLiteral("DELL U2720Q");
    EXPECT_EQ(CaptureSources::displayInfo(monitor).name, QStringLiteral("DELL U2720Q"));
}

// Only names that occur more than once get their connector added. The two HDMI monitors have the
// connector as their display name already; those differ, so they don't become "HDMI-1 (HDMI-1)".
TEST(CaptureSources, TwoMonitorsOfOneModelAreToldApartByConnector)
{
    const auto monitor = [](uint32_t id, const char* connector, const char* model) {
        XMonitor m;
        m.id = id;
        m.name = QString::fromLatin1(connector);
        m.displayName = QString::fromLatin1(model);
        return m;
    };
    std::vector<XMonitor> monitors {monitor(1, "DP-1", "DELL U2720Q"), monitor(2, "DP-2", "DELL U2720Q"),
        monitor(3, "eDP-1", "Built-in"), monitor(4, "HDMI-1", "HDMI-1"), monitor(5, "HDMI-2", "HDMI-2")};
    // Changes the monitors in place and has to see the whole list at once, since a name is shared
    // only in comparison with the others.
    distinguishSharedNames(monitors);
    QStringList names;
    for (const XMonitor& m : monitors)
        names.append(CaptureSources::displayInfo(m).name);
    EXPECT_EQ(names, QStringList({"DELL U2720Q (DP-1)", "DELL U2720Q (DP-2)", "Built-in", "HDMI-1", "HDMI-2"}));
}

// Where the desktop's dialog chooses, its one display is asked for, or the
// one it keeps from last time by name; where a picture of it was shared,
// that picture's frame (in its pixels) is where it lies.
TEST(CaptureSources, TheSystemDialogsDisplayIsTheKeptOneWhenTheDesktopKeepsIt)
{
    // The frame is in logical units: 1920 × 1080 at scale 2 makes the 3840 × 2160 pixels expected
    // below.
    const CaptureSources::KeptDisplay kept {QStringLiteral("DELL U2720Q (DP-1)"), QRectF(1280, 0, 1920, 1080), 2.0};
    const struct {
        const char* what;
        // Null when no picture was shared. When there is one, its frame wins over the kept
        // display's; being in pixels already, it must not be multiplied by the kept scale again,
        // or 3840 would become 7680.
        QRectF shared;
        std::optional<CaptureSources::KeptDisplay> kept;
        QString name;
        QRectF frame;
        QSizeF pixels;
    } cases[] = {
        {"asked", {}, std::nullopt, CaptureSources::systemDialogTitle(), {}, {0, 0}},
        {"asked, shared", QRectF(0, 0, 3840, 2160), std::nullopt, CaptureSources::systemDialogTitle(), QRectF(0, 0, 3840, 2160),
            {3840, 2160}},
        {"kept", {}, kept, kept.name, kept.frame, {3840, 2160}},
        {"kept, shared", QRectF(2560, 0, 3840, 2160), kept, kept.name, QRectF(2560, 0, 3840, 2160), {3840, 2160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CaptureSources::Lists lists = CaptureSources::systemDialogLists(false, c.shared, c.kept);
        ASSERT_EQ(lists.displays.size(), 1u);
        // The same id whether the display is asked for or kept, so callers tell the two apart by
        // displayKept, which a shared picture alone does not set.
        EXPECT_EQ(lists.displays.front().id, CaptureSources::systemDialogID);
        EXPECT_EQ(lists.displays.front().name, c.name);
        EXPECT_EQ(lists.displays.front().frame, c.frame);
        EXPECT_EQ(lists.displays.front().pixelSize(), c.pixels);
        EXPECT_EQ(lists.displayKept, c.kept.has_value());
    }
}

// The display a Wayland desktop keeps from last time is named by the screen
// it is only when what the portal told of its stream fits that screen alone:
// a portal may say (0, 0) of every output, so the place tells apart only
// screens of one size, and only a place other than the origin.
TEST(CaptureSources, TheKeptDisplayIsNamedOnlyWhenOneScreenFitsWhatThePortalTold)
{
    using Screen = PortalCaptureBackend::Screen;
    // The first and third screens share a size, so only a place can tell them apart; the second is
    // the only one of 1280 × 720.
    const Screen first {QStringLiteral("HEADLESS-1"), QStringLiteral("headless"), QRect(0, 0, 1920, 1080), 1.0};
    const Screen small {QStringLiteral("HEADLESS-2"), QStringLiteral("headless"), QRect(1920, 0, 1280, 720), 1.0};
    const Screen third {QStringLiteral("HEADLESS-3"), QStringLiteral("headless"), QRect(3200, 0, 1920, 1080), 1.0};
    // Has no model, so its connector alone is the name expected. Its pixels are 1280 × 2 by 800 ×
    // 2, which is the 2560 × 1600 a stream may tell instead of the logical size.
    const Screen retina {QStringLiteral("eDP-1"), QString(), QRect(0, 0, 1280, 800), 2.0};
    // 1280×720 pixels at 1.5, which Qt hears as 2.
    const Screen fractional {QStringLiteral("HEADLESS-2"), QStringLiteral("headless"), QRect(1920, 0, 853, 480), 2.0};
    const std::vector<Screen> three {first, small, third};
    // The name to fall back on when no screen, or more than one, fits.
    const QString plain = QStringLiteral("The display chosen last time");
    const auto told = [](std::optional<QPoint> position, std::optional<QSize> size) {
        ScreenCastStream stream;
        stream.position = position;
        stream.size = size;
        return stream;
    };
    const struct {
        const char* what;
        std::vector<Screen> screens;
        ScreenCastStream stream;
        QString name;
        // The matching screen's frame. Without a match it is the stream's size at the origin, even
        // if the stream told another place such as 5000, 0, and null if it told no size.
        QRectF frame;
        // Checked only where a row sets it. For the fractional screen 720 / 480 gives the true
        // scale 1.5, and the frame's width becomes 1280 / 1.5, about 853.33, instead of the
        // rounded 853. The 2400 × 1350 stream would need about 2.8 there, above the 2 that Qt
        // reports, and 1.25 on the other two, which are at scale 1.
        std::optional<double> scale = std::nullopt;
    } cases[] = {
        {"the one screen", {first}, told(QPoint(0, 0), QSize(1920, 1080)), QStringLiteral("headless (HEADLESS-1)"),
            QRectF(0, 0, 1920, 1080)},
        {"a size no other has, placed at the origin", three, told(QPoint(0, 0), QSize(1280, 720)),
            QStringLiteral("headless (HEADLESS-2)"), QRectF(1920, 0, 1280, 720)},
        {"a size no other has, no place", three, told(std::nullopt, QSize(1280, 720)), QStringLiteral("headless (HEADLESS-2)"),
            QRectF(1920, 0, 1280, 720)},
        {"a shared size at the origin", three, told(QPoint(0, 0), QSize(1920, 1080)), plain, QRectF(0, 0, 1920, 1080)},
        {"a shared size, no place", three, told(std::nullopt, QSize(1920, 1080)), plain, QRectF(0, 0, 1920, 1080)},
        {"a shared size at its place", three, told(QPoint(3200, 0), QSize(1920, 1080)), QStringLiteral("headless (HEADLESS-3)"),
            QRectF(3200, 0, 1920, 1080)},
        {"a shared size at no screen's place", three, told(QPoint(5000, 0), QSize(1920, 1080)), plain, QRectF(0, 0, 1920, 1080)},
        {"a size no screen has", three, told(QPoint(0, 0), QSize(2560, 1440)), plain, QRectF(0, 0, 2560, 1440)},
        {"no size", three, told(QPoint(1920, 0), std::nullopt), plain, QRectF()},
        {"the size in pixels of a scaled screen", {retina, first}, told(std::nullopt, QSize(2560, 1600)), QStringLiteral("eDP-1"),
            QRectF(0, 0, 1280, 800)},
        {"no screens", {}, told(QPoint(0, 0), QSize(1920, 1080)), plain, QRectF(0, 0, 1920, 1080)},
        {"the size in pixels of a screen at a fractional scale", {first, fractional, third}, told(QPoint(0, 0), QSize(1280, 720)),
            QStringLiteral("headless (HEADLESS-2)"), QRectF(1920, 0, 1280 / 1.5, 480), 1.5},
        {"pixels no scale of a screen makes", {first, fractional, third}, told(QPoint(0, 0), QSize(2400, 1350)), plain,
            QRectF(0, 0, 2400, 1350)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CaptureSources::KeptDisplay kept = PortalCaptureBackend::keptDisplay(c.screens, c.stream);
        EXPECT_EQ(kept.name, c.name);
        EXPECT_EQ(kept.frame, c.frame);
        if (c.scale) {
            EXPECT_DOUBLE_EQ(kept.scale, *c.scale);
        }
    }
}

TEST(CaptureSources, TestServerHasOneFullHdDisplay)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    const auto lists = CaptureSources::load();
    // Guards the calls of front() below, which need at least one display.
    ASSERT_FALSE(lists.displays.empty());
    EXPECT_EQ(lists.displays.front().frame.size(), QSizeF(1920, 1080));
    EXPECT_FALSE(lists.displays.front().name.isEmpty());
    // Screens are looked up by their connector, as Qt names them, not by the name users see.
    const std::vector<XMonitor> monitors = xMonitors(*X11Connection::open());
    ASSERT_FALSE(monitors.empty());
    // Takes the first monitor and the first listed display to be the same one. A connector that no
    // monitor has gives no id, not some default display.
    EXPECT_EQ(CaptureSources::displayID(monitors.front().name), lists.displays.front().id);
    EXPECT_FALSE(CaptureSources::displayID(QStringLiteral("no such screen")).has_value());
}

TEST(CaptureDevices, SinkMonitorIsNeverOfferedAsMicrophone)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test sound server";
    // The test server has one null sink and no input, so the sink's monitor
    // is its only source and its default source: what the system plays,
    // which must not be offered as a microphone.
    const auto defaultSource = pulse::defaultSourceName();
    // These two checks hold the test to its setup: were the default source a real input, the
    // comparisons below would say nothing about monitors.
    ASSERT_TRUE(defaultSource.has_value());
    ASSERT_TRUE(defaultSource->endsWith(QStringLiteral(".monitor"))) << defaultSource->toStdString();
    // With no input on the server this list may well be empty and the loop then checks nothing, so
    // the default microphone is checked on its own afterwards.
    for (const DeviceInfo& microphone : CaptureDevices::microphones())
        EXPECT_NE(microphone.id, *defaultSource);
    // When the system's default source is a monitor, there is no default microphone at all, so
    // callers must be ready for an absent value.
    EXPECT_FALSE(CaptureDevices::defaultMicrophoneID().has_value());
}
