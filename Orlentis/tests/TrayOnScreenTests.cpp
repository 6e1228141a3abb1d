// The application's icon in a real XEmbed tray (a tint2 panel, in its light
// and its dark look) while the recorder hides and restores the application's
// windows: through two recordings and an area selection the icon stays
// mapped in the tray. Each case runs in a child process on an X server of its
// own, with the panel, the application and the real recorder.
#include "Fixtures.h"
#include "CommandLine.h"
#include "OrlentisApp.h"
#include "ToolCatalog.h"
#include "TrayPanel.h"

#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/ChildOnX11.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace orlentis;
using namespace orlentis::testing;
using Kind = RecorderPhase::Kind;

namespace {

// What the X server says about the tray: the tray manager's window (the
// owner of the tray selection) and the windows of this process embedded in
// windows of the tray's own client. Windows of one client share the high
// bits of their ids, the server's resource base of that client.
class TrayOnServer {
public:
    TrayOnServer()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_clientBits = ~setup->resource_id_mask;
        const char name[] = "_NET_SYSTEM_TRAY_S0";
        auto* atom = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        m_selection = atom ? atom->atom : XCB_ATOM_NONE;
        std::free(atom);
    }
    ~TrayOnServer() { xcb_disconnect(m_connection); }

    xcb_window_t manager() const
    {
        auto* owner = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
        const xcb_window_t window = owner ? owner->owner : XCB_WINDOW_NONE;
        std::free(owner);
        return window;
    }

    // The windows of the client that owns `ours` whose parent is a window
    // of the tray manager's client, in stacking order.
    std::vector<xcb_window_t> embedded(xcb_window_t ours) const
    {
        std::vector<xcb_window_t> found;
        const xcb_window_t tray = manager();
        if (tray == XCB_WINDOW_NONE)
            return found;
        collect(m_root, ours & m_clientBits, tray & m_clientBits, found);
        return found;
    }

    bool isViewable(xcb_window_t window) const
    {
        auto* attributes = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    // The window's place on the screen, its parents' offsets included.
    QRect place(xcb_window_t window) const
    {
        return orlentis::testing::windowPlace(m_connection, window);
    }

    // The top-level window holding `window` (a child of the root).
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        for (;;) {
            auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : XCB_WINDOW_NONE;
            std::free(tree);
            if (parent == XCB_WINDOW_NONE || parent == m_root)
                return window;
            window = parent;
        }
    }

private:
    void collect(xcb_window_t parent, uint32_t ourClient, uint32_t trayClient, std::vector<xcb_window_t>& found) const
    {
        auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) {
            if ((children[i] & m_clientBits) == ourClient && (parent & m_clientBits) == trayClient)
                found.push_back(children[i]);
            collect(children[i], ourClient, trayClient, found);
        }
        std::free(tree);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint32_t m_clientBits = 0;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
};

class TrayOnScreen : public ::testing::TestWithParam<const char*> { };

// Whether the icon in `place` (a picture of where the tray shows it) is the
// one drawn for a panel of `look`: light strokes alone on the dark panel,
// dark strokes alone on the light one. The icon for a panel of unknown
// colour has both (a light stroke in a dark outline), and that is not it.
bool drawnFor(const QString& look, const QImage& place)
{
    const QImage image = place.convertToFormat(QImage::Format_RGB32);
    const double panel = image.pixelColor(0, 0).lightnessF();
    double darkest = 1;
    double lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double here = image.pixelColor(x, y).lightnessF();
            darkest = std::min(darkest, here);
            lightest = std::max(lightest, here);
        }
    }
    if (look == QLatin1String("dark"))
        return lightest > 0.8 && darkest > panel - 0.06;
    return darkest < 0.2 && lightest < panel + 0.06;
}

TEST_P(TrayOnScreen, TheIconStaysInTheTrayThroughRecordingsAndAnAreaSelection)
{
    const QString look = QString::fromLatin1(GetParam());
    if (!hasPanel(look))
        GTEST_SKIP() << "needs the tint2 panel (scripts/install-deps.sh installs it)";
    if (ranInChildOnX11())
        return;
    Panel panel(panelLook(look));
    TrayOnServer server;
    ASSERT_TRUE(waitUntil([&] { return server.manager() != XCB_WINDOW_NONE; }, 20000)) << "the panel offers no tray";
    // The panel draws itself a moment after it takes the tray; the icon
    // takes its colour from what it finds there.
    processEvents(1000);
    PermissionGuard permissions(std::make_shared<FixedPermissions>());

    OrlentisApp app;
    app.start(CommandLine::parse({QStringLiteral("orlentis")}, ToolCatalog::toolIDs()), QDir::currentPath());
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    const xcb_window_t ours = xcb_window_t(window->winId());
    std::vector<xcb_window_t> icons;
    const auto iconsShown = [&](size_t count) {
        return waitUntil(
            [&] {
                icons = server.embedded(ours);
                if (icons.size() != count)
                    return false;
                for (xcb_window_t icon : icons)
                    if (!server.isViewable(icon))
                        return false;
                return true;
            },
            10000);
    };
    ASSERT_TRUE(iconsShown(1)) << "the application's icon never came into the tray";
    const xcb_window_t icon = icons.front();
    // The panel's strip, to be looked at.
    const QRect strip = server.place(server.topLevelOf(icon));
    const auto picture = [&](const QString& name) {
        processEvents(500);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage shot = screen->grabWindow(0, strip.x(), strip.y(), strip.width(), strip.height()).toImage();
        shot.save(screenshotPath(QStringLiteral("tray-%1-%2").arg(look, name)));
        // The tray's end of the panel, four times as large.
        const QRect place = server.place(icon);
        const QRect corner = QRect(place.x() - 160, strip.y(), place.width() + 220, strip.height()).intersected(strip);
        shot.copy(corner.translated(-strip.topLeft()))
            .scaled(corner.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(screenshotPath(QStringLiteral("tray-%1-%2-zoomed").arg(look, name)));
    };
    picture(QStringLiteral("at-start"));

    RecorderModel* recorder = readyRecorder(false);
    ASSERT_NE(recorder, nullptr);
    RecorderModel& model = *recorder;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        model.startRecording();
        ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::recording) || model.errorMessage(); }, 20000));
        ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
        // The window is out of the picture; the icon stays, beside the recording's own.
        EXPECT_TRUE(waitUntil([&] { return !server.isViewable(ours); }, 5000));
        EXPECT_TRUE(iconsShown(2));
        EXPECT_NE(std::find(icons.begin(), icons.end(), icon), icons.end());
        processEvents(1000);
        if (round == 1)
            picture(QStringLiteral("while-recording"));
        model.stopRecording();
        ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::idle); }, 30000));
        EXPECT_TRUE(waitUntil([&] { return server.isViewable(ours); }, 5000)) << "the window comes back";
        EXPECT_TRUE(iconsShown(1));
        EXPECT_EQ(icons, std::vector<xcb_window_t> {icon});
    }

    MainTask selecting = model.selectArea();
    ASSERT_TRUE(waitUntil([&] { return !server.isViewable(ours); }, 5000));
    EXPECT_TRUE(server.isViewable(icon));
    processEvents(500); // the selector's panels take the pointer
    FakePointer pointer;
    pointer.drag(QPoint(300, 200), QPoint(900, 600));
    ASSERT_TRUE(waitUntil([&] { return selecting.isFinished(); }, 10000));
    EXPECT_TRUE(model.sources().area());
    EXPECT_TRUE(waitUntil([&] { return server.isViewable(ours); }, 5000));
    EXPECT_TRUE(iconsShown(1));
    EXPECT_EQ(icons, std::vector<xcb_window_t> {icon});
    picture(QStringLiteral("after-two-recordings-and-an-area"));
}

// The panel restarts in the other look (a theme switch): the icon, docked
// in the new tray by Qt, takes the colour that stands out on it, light on
// the dark panel and dark on the light one.
TEST_P(TrayOnScreen, TheIconFollowsTheColourOfANewTray)
{
    const QString first = QString::fromLatin1(GetParam());
    const QString second = first == QLatin1String("light") ? QStringLiteral("dark") : QStringLiteral("light");
    if (!hasPanel(first) || !hasPanel(second))
        GTEST_SKIP() << "needs the tint2 panel (scripts/install-deps.sh installs it)";
    if (ranInChildOnX11())
        return;
    std::optional<Panel> panel(std::in_place, panelLook(first));
    TrayOnServer server;
    ASSERT_TRUE(waitUntil([&] { return server.manager() != XCB_WINDOW_NONE; }, 20000)) << "the panel offers no tray";
    processEvents(1000);

    OrlentisApp app;
    app.start(CommandLine::parse({QStringLiteral("orlentis")}, ToolCatalog::toolIDs()), QDir::currentPath());
    ASSERT_NE(app.mainWindow(), nullptr);
    const xcb_window_t ours = xcb_window_t(app.mainWindow()->winId());
    QImage shown;
    // Whether the one icon in the tray is the one drawn for a panel of `look`.
    const auto standsOut = [&](const QString& look) {
        const std::vector<xcb_window_t> icons = server.embedded(ours);
        if (icons.size() != 1 || !server.isViewable(icons.front()))
            return false;
        const QRect place = server.place(icons.front());
        shown = QGuiApplication::primaryScreen()->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
        return drawnFor(look, shown);
    };
    const auto keep = [&](const QString& name) {
        shown.scaled(shown.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(screenshotPath(name));
    };
    ASSERT_TRUE(waitUntil([&] { return standsOut(first); }, 15000)) << "the icon was not drawn for the first panel";
    keep(QStringLiteral("tray-icon-%1-then-%2-before").arg(first, second));

    // The X server may give the new panel's tray the id the old one had (a
    // client's ids come back once it has gone): the tray is seen to go, then
    // to come again.
    panel.reset();
    ASSERT_TRUE(waitUntil([&] { return server.manager() == XCB_WINDOW_NONE; }, 10000)) << "the first panel kept its tray";
    panel.emplace(panelLook(second));
    ASSERT_TRUE(waitUntil([&] { return server.manager() != XCB_WINDOW_NONE; }, 20000)) << "the new panel offers no tray";
    EXPECT_TRUE(waitUntil([&] { return standsOut(second); }, 15000)) << "the icon kept the colour of the panel it left";
    keep(QStringLiteral("tray-icon-%1-then-%2-after").arg(first, second));
}

INSTANTIATE_TEST_SUITE_P(PanelLooks, TrayOnScreen, ::testing::Values("light", "dark"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
