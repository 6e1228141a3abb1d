// Turning options and the X server's content into what is captured: the
// geometry of displays, areas and windows, sound settings and refusals; and
// still previews of sources on the test server.
#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/x11/X11SourcePreview.h"
#include "RecorderKit/x11/X11Sources.h"

#include "RecorderKit/testing/RecordingTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orlentis;
using Source = RecordingOptions::Source;

namespace {

// Two displays side by side and one window, with sizes picked to exercise rounding: display 8
// begins at x 1920 and measures 1001 × 981, and the window is 641 wide, so each has an odd side
// that must lose a pixel. Nothing here has the id 1, which the refusal test counts on.
ShareableContent content()
{
    ShareableContent c;
    XMonitor left;
    left.id = 7;
    left.frame = QRect(0, 0, 1920, 1080);
    left.primary = true;
    XMonitor right;
    right.id = 8;
    right.frame = QRect(1920, 0, 1001, 981);
    c.displays = {left, right};
    XWindow window;
    window.id = 99;
    window.title = QStringLiteral("Notes");
    window.frame = QRectF(300, 200, 641, 480);
    c.windows = {window};
    c.primaryScreenHeight = 1080;
    return c;
}

RecordingOptions options(Source source, bool sound = false, std::optional<QString> mic = std::nullopt, int fps = 30)
{
    return RecordingOptions(source, sound, std::move(mic), std::nullopt, fps, true, true);
}

} // namespace

TEST(CaptureSetup, Geometry)
{
    // Each row gives a source and the geometry expected of it. The clipped area asks for 400 × 400
    // at 900, 900 of display 8: 1001 - 900 leaves 101 columns and 981 - 900 leaves 81 rows, which
    // become 100 × 80. The fractional area spans 10.2 to 311.7 across, so 10 to 312, and 20.7 to
    // 220.95 down, so 20 to 221: 302 × 201, then 200 rows.
    const struct {
        const char* what;
        Source source;
        const char* kind;
        // In desktop coordinates: an area at x 100 of display 8 lies at 1920 + 100 = 2020. A
        // display or window keeps its odd size here, while an area has its trimmed one.
        QRectF captureRect;
        QSizeF pixels;
        // Counted from the display's own corner, and null where a whole display or window is
        // taken.
        QRectF sourceRect;
    } cases[] = {
        {"display", Source::display(7), "display", QRectF(0, 0, 1920, 1080), QSizeF(1920, 1080), QRectF()},
        {"odd display", Source::display(8), "display", QRectF(1920, 0, 1001, 981), QSizeF(1000, 980), QRectF()},
        // Whole pixels around it, an odd height less its last row: the
        // manifest names the pixels recorded.
        {"area made integral", Source::area(7, QRectF(10.2, 20.7, 301.5, 200.25)), "area", QRectF(10, 20, 302, 200),
            QSizeF(302, 200), QRectF(10, 20, 302, 200)},
        {"area on the second display", Source::area(8, QRectF(100, 50, 200, 100)), "area", QRectF(2020, 50, 200, 100),
            QSizeF(200, 100), QRectF(100, 50, 200, 100)},
        {"area clipped at the edge", Source::area(8, QRectF(900, 900, 400, 400)), "area", QRectF(2820, 900, 100, 80),
            QSizeF(100, 80), QRectF(900, 900, 100, 80)},
        {"window", Source::window(99), "window", QRectF(300, 200, 641, 480), QSizeF(640, 480), QRectF()},
    };
    for (const auto& c : cases) {
        const CaptureSetup setup = makeCaptureSetup(options(c.source), content());
        EXPECT_EQ(setup.source.kind, QString::fromLatin1(c.kind)) << c.what;
        EXPECT_EQ(setup.source.captureRect, c.captureRect) << c.what;
        EXPECT_EQ(setup.source.pixelSize, c.pixels) << c.what;
        EXPECT_EQ(setup.configuration.width, int(c.pixels.width())) << c.what;
        EXPECT_EQ(setup.configuration.height, int(c.pixels.height())) << c.what;
        EXPECT_EQ(setup.configuration.sourceRect, c.sourceRect) << c.what;
        EXPECT_EQ(setup.source.scale, 1.0) << c.what;
        EXPECT_EQ(setup.source.primaryScreenHeight, 1080) << c.what;
        EXPECT_EQ(setup.source.fps, 30) << c.what;
        // A setup names either a window or a display, never both; an area counts as its display.
        if (c.source.kind() == Source::Kind::window) {
            EXPECT_EQ(setup.source.windowID, 99u);
            EXPECT_FALSE(setup.source.displayID.has_value());
            EXPECT_EQ(setup.filter.kind, CaptureFilter::Kind::window);
        } else {
            EXPECT_EQ(setup.source.displayID, c.source.id()) << c.what;
            EXPECT_FALSE(setup.source.windowID.has_value()) << c.what;
        }
    }
}

// Without a microphone the options hold no value, but the configuration holds an empty device id,
// so code reading it must test for emptiness.
TEST(CaptureSetup, Sound)
{
    const CaptureSetup silent = makeCaptureSetup(options(Source::display(7)), content());
    EXPECT_TRUE(silent.configuration.microphoneCaptureDeviceID.isEmpty());
    const CaptureSetup both = makeCaptureSetup(options(Source::display(7), true, QStringLiteral("alsa_input.usb")), content());
    EXPECT_EQ(both.configuration.channelCount, 2);
    EXPECT_EQ(both.configuration.microphoneCaptureDeviceID, QStringLiteral("alsa_input.usb"));
}

TEST(CaptureSetup, RefusesWhatCannotBeCaptured)
{
    // Ids missing from the content, an area starting at x 2000 of a display 1920 wide, so that
    // clipping leaves nothing, and an area of no width.
    const Source refused[] = {Source::display(1), Source::window(1), Source::area(7, QRectF(2000, 0, 10, 10)),
        Source::area(7, QRectF(10, 10, 0, 50))};
    for (const auto& source : refused) {
        // Caught by hand, since EXPECT_THROW checks the type alone and the error's case matters
        // here.
        try {
            makeCaptureSetup(options(source), content());
            ADD_FAILURE() << "accepted";
        } catch (const RecorderError& error) {
            EXPECT_EQ(error.errorCase(), RecorderError::Case::sourceNotFound);
        }
    }
    // A frame rate of zero or less is refused too; which error case it carries is left open.
    for (int fps : {0, -30})
        EXPECT_THROW(makeCaptureSetup(options(Source::display(7), false, std::nullopt, fps), content()), RecorderError);
}

// The shape is kept and the result rounded: 1964 × 1600 / 3024 is 1039.15, so 1039. No side falls
// below 2 pixels, even for a limit of 0.
TEST(SourcePreview, ScaledSizes)
{
    EXPECT_EQ(SourcePreview::scaledSize(3024, 1964, 1600), QSize(1600, 1039));
    EXPECT_EQ(SourcePreview::scaledSize(640, 480, 1600), QSize(640, 480)) << "never enlarged";
    EXPECT_EQ(SourcePreview::scaledSize(640, 480, 1).width(), 2);
    EXPECT_EQ(SourcePreview::scaledSize(640, 480, 0), QSize(2, 2));
}

TEST(SourcePreview, PicturesOfTheTestServer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    orlentis::testing::TitledWindow window(QStringLiteral("Preview me"), QRect(1450, 700, 400, 300));
    ASSERT_TRUE(window.waitUntilListed());
    const auto lists = CaptureSources::load();
    const uint32_t display = lists.displays.front().id;
    // These sizes rest on the server's first display being 16:9: 640 × 9 / 16 is 360, and 960
    // gives 540.
    EXPECT_EQ(SourcePreview::image(Source::display(display), 640).size(), QSize(640, 360));
    EXPECT_EQ(SourcePreview::image(Source::area(display, QRectF(0, 0, 10, 10)), 960).size(), QSize(960, 540))
        << "an area shows its whole display";
    EXPECT_THROW(SourcePreview::image(Source::window(0xfffff), 640), RecorderError);

    // An unknown id is left out instead of throwing, as it does for a single image, and an id
    // given twice yields one entry: three ids, one thumbnail.
    const auto thumbnails = SourcePreview::thumbnails({window.id(), 0xfffff, window.id()}, 200);
    ASSERT_EQ(thumbnails.size(), 1);
    const QImage thumbnail = thumbnails.value(window.id());
    EXPECT_EQ(thumbnail.size(), QSize(200, 150));
    // The middle of the 200 × 150 thumbnail; the mask drops the alpha byte, so only the colour is
    // compared.
    EXPECT_EQ(thumbnail.pixel(100, 75) & 0xffffff, 0x884422u) << "the window's own picture";
}

TEST(CaptureSources, ListsOtherProcessesWindowsOnly)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    orlentis::testing::TitledWindow other(QStringLiteral("Somebody else's"), QRect(1550, 750, 300, 200), 1);
    orlentis::testing::TitledWindow own(QStringLiteral("Ours"), QRect(1560, 760, 300, 200), QCoreApplication::applicationPid());
    orlentis::testing::TitledWindow tiny(QStringLiteral("Tiny"), QRect(1570, 700, 80, 300), 1);
    // All three must be listed by the server first: otherwise the absence of the own and the tiny
    // window below would prove nothing.
    ASSERT_TRUE(other.waitUntilListed() && own.waitUntilListed() && tiny.waitUntilListed());
    const auto windows = CaptureSources::load().windows;
    auto find = [&](uint32_t id) {
        return std::find_if(windows.begin(), windows.end(), [id](const WindowInfo& w) { return w.id == id; });
    };
    // Stops the test here, because the lines below dereference the iterator found.
    ASSERT_NE(find(other.id()), windows.end());
    EXPECT_EQ(find(other.id())->title, QStringLiteral("Somebody else's"));
    EXPECT_EQ(find(other.id())->appName, QStringLiteral("Notes"));
    EXPECT_EQ(find(other.id())->bundleID, QStringLiteral("notes"));
    EXPECT_EQ(find(other.id())->frame.size(), QSizeF(300, 200));
    EXPECT_EQ(find(own.id()), windows.end());
    // At 80 wide it is too narrow, though 300 tall.
    EXPECT_EQ(find(tiny.id()), windows.end());
}
