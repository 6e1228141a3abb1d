// Pages drawn on the X server rather than offscreen: what a user sees in a
// real window, read back from the server. Each test runs itself again in a
// child process on the xcb platform, since the test process draws offscreen,
// and on an X server of its own: windows of tests running beside it on the
// shared display would otherwise show up in its screenshots.
#include "AppShell.h"
#include "AppShellModel.h"
#include "HomeView.h"
#include "OrlentisApp.h"
#include "ImagesTool/ConvertImagesView.h"
#include "ImagesTool/OptimizeImagesView.h"
#include "ToolCatalog.h"

#include "Fixtures.h"
#include "WindowsOps/testing/ChildOnX11.h"
#include "OrlentisUI/testing/Screenshot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace orlentis;
using orlentis::testing::ranInChildOnX11;

namespace {

// The share of the pixels in `area` that differ from its most common colour.
double shareOffBackground(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    int total = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
            ++total;
        }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    return total == 0 ? 0.0 : 1.0 - double(most) / total;
}

// Lets `ms` of events run the way they run before the application's event
// loop has started: posted events are delivered, deferred deletions are not.
void pumpWithoutDeferredDeletes(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(OnScreen, HomeShowsNoReplacedCardsAfterLaunchAndSearch)
{
    if (ranInChildOnX11())
        return;
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder()));
    // The home page at the main window's default size: launching lays the
    // grid out once per width the page goes through.
    // Nothing here may depend on deferred deletion, which a launch does not
    // get before its event loop runs.
    HomeView home(ToolCatalog::registry(), engine, nullptr);
    home.resize(950, 700);
    home.show();
    for (int i = 0; i < 100 && !(home.windowHandle() && home.windowHandle()->isExposed()); ++i)
        pumpWithoutDeferredDeletes(50);
    ASSERT_TRUE(home.windowHandle()->isExposed());
    pumpWithoutDeferredDeletes(300);
    QCursor::setPos(home.mapToGlobal(QPoint(home.width() + 40, home.height() + 40))); // no card hovered

    home.searchField()->setText("png");
    ASSERT_EQ(home.cardButtons().size(), 1);
    pumpWithoutDeferredDeletes(400);
    const QImage shot = home.screen()->grabWindow(home.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(orlentis::testing::screenshotPath("home-x11-search"));

    // Beside the one card, where the first row's other cards stood, there is
    // nothing but the page.
    QWidget* card = home.cardButtons().first();
    const QRect cell(card->mapTo(&home, QPoint(0, 0)), card->size());
    const QRect image = shot.rect();
    const QRect beside = QRect(cell.right() + 12, cell.top(), home.width() - cell.right() - 40, cell.height()) & image;
    ASSERT_FALSE(beside.isEmpty());
    EXPECT_LT(shareOffBackground(shot, beside), 0.02);
    // The card itself was drawn.
    EXPECT_GT(shareOffBackground(shot, cell & image), 0.05);
}

TEST(OnScreen, OnlyThePageScrollsAndToolActionsStayInReach)
{
    if (ranInChildOnX11())
        return;
    MainWindow window(SidebarItem::home());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    AppShell* shell = window.shell();
    QWidget* about = shell->footerButtons().last();
    struct Page {
        const char* name;
        SidebarItem item;
        const char* action; // the page's main button, if it has one
    };
    const Page pages[] = {
        {"home", SidebarItem::home(), nullptr},
        {"settings", SidebarItem::settings(), nullptr},
        {"about", SidebarItem::about(), nullptr},
        {"jobs", SidebarItem::jobs(), nullptr},
        {"free-up-space", SidebarItem::tool("files.free-up-space"), nullptr},
        {"convert-images", SidebarItem::tool("images.convert"), "convertButton"},
        {"optimize-images", SidebarItem::tool("images.optimize"), "optimizeButton"},
        {"convert-video", SidebarItem::tool("video.convert-video"), "convert"},
    };
    // At the default size and at the smallest the window allows.
    for (const QSize size : {QSize(1180, 760), window.minimumSize()}) {
        window.resize(size);
        for (const Page& page : pages) {
            SCOPED_TRACE(QStringLiteral("%1 at %2×%3").arg(page.name).arg(size.width()).arg(size.height()).toStdString());
            shell->model().selectPage(page.item);
            QTest::qWait(250);
            EXPECT_EQ(window.size(), size);
            const QRect inside = window.rect();
            // The sidebar keeps its footer on screen.
            EXPECT_TRUE(inside.contains(QRect(about->mapTo(&window, QPoint(0, 0)), about->size())));
            QWidget* current = shell->currentPage();
            ASSERT_NE(current, nullptr);
            EXPECT_LE(current->mapTo(&window, QPoint(0, current->height())).y(), window.height());
            // However long the queue grows.
            QStringList many;
            for (int i = 0; i < 60; ++i)
                many << QStringLiteral("/pictures/photo %1.png").arg(i);
            if (auto* convert = current->findChild<ConvertImagesView*>())
                convert->model().addFiles(many);
            if (auto* optimize = current->findChild<OptimizeImagesView*>())
                optimize->model().dropMerge(many);
            QTest::qWait(100);
            if (page.action) {
                auto* action = current->findChild<QWidget*>(QString::fromLatin1(page.action));
                ASSERT_NE(action, nullptr);
                EXPECT_TRUE(action->isVisible());
                EXPECT_TRUE(inside.contains(QRect(action->mapTo(&window, QPoint(0, 0)), action->size())));
            }
            if (size == QSize(1180, 760)) {
                const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
                shot.save(orlentis::testing::screenshotPath(QStringLiteral("main-window-x11-%1").arg(page.name)));
            }
        }
    }
}

// A laptop's 1366 × 768 screen with a panel leaves 740 pixels, a 1280 × 720
// screen with one about 690: the main window opens within that free area,
// frame and all, and Free Up Space's "Clean Up…" after a scan lies on the
// screen, where it can be clicked.
TEST(OnScreen, TheWindowFitsASmallScreenAndCleanUpStaysInReach)
{
    if (ranInChildOnX11({QSize(1366, 768), 28})) {
        ranInChildOnX11({QSize(1280, 720), 30});
        return;
    }
    // An empty home of its own, quick to scan; nothing of the machine's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qunsetenv(name);
    MainWindow window(SidebarItem::tool("files.free-up-space"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScreen* screen = window.screen();
    const QRect area = screen->availableGeometry();
    ASSERT_LT(area.height(), screen->geometry().height()) << "the panel keeps no room";
    // Once the window manager has put its frame around the window.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return window.frameGeometry() != window.geometry(); }, 5000));
    QTest::qWait(200);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().height() << " px tall at y " << window.frameGeometry().y() << " in " << area.height()
        << " px from y " << area.y();

    QWidget* page = window.shell()->currentPage();
    ASSERT_NE(page, nullptr);
    auto* scan = page->findChild<QPushButton*>(QStringLiteral("scanButton"));
    ASSERT_NE(scan, nullptr);
    scan->click();
    QPushButton* cleanUp = nullptr;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] {
        cleanUp = page->findChild<QPushButton*>(QStringLiteral("cleanUpButton"));
        return cleanUp && cleanUp->isVisible();
    },
        30000));
    QTest::qWait(300);
    const QRect button(cleanUp->mapToGlobal(QPoint(0, 0)), cleanUp->size());
    EXPECT_TRUE(area.contains(button)) << "Clean Up… at y " << button.y() << ", the free area ends at " << area.bottom();
    EXPECT_TRUE(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).contains(button));
    screen->grabWindow(0).save(orlentis::testing::screenshotPath(
        QStringLiteral("main-window-%1x%2-free-up-space").arg(screen->geometry().width()).arg(screen->geometry().height())));
}
