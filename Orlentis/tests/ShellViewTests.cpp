// The shell's windows built offscreen: the main window with its sidebar, the
// home page taking a drop, the settings page, the tray panel, the application
// acting on forwarded launches, Ctrl+Q in each of the application's windows;
// with pictures of each for people to look at.
#include "AboutView.h"
#include "AppShell.h"
#include "AppUpdates.h"
#include "CommandLine.h"
#include "HomeView.h"
#include "MenuBarPanel.h"
#include "OrlentisApp.h"
#include "SettingsView.h"
#include "Orlentis/SingleInstance.h"
#include "ToolCatalog.h"

#include "Fixtures.h"
#include "EditorUI/EditorWindows.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingLibrary/RecordingsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QWindow>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using namespace orlentis::testing;

// Builds real widgets, lets the event loop run for a moment, and reads what a user would see:
// rows, buttons, labels, scroll bars and sizes. The smaller tests give one view a job engine of
// their own; the later ones start a whole OrlentisApp, which works with the shared engine.
// Settings, open windows, the permission probe and that engine belong to the process and outlive a
// test's own objects. The fixture therefore clears the settings and closes windows, while a test
// that changes the probe or the shared engine puts it back itself. The SingleInstance test needs
// no fixture, just a socket in a temporary folder.
class ShellViewTest : public ::testing::Test {
protected:
    // Cleared before a test as well as after it, because a run that stopped midway leaves its
    // settings behind and SettingsPage expects the defaults.
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        // A test's local widgets are gone by now. What is still visible was opened by the
        // application itself, such as an editor left behind when a failed ASSERT ended the test
        // early.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->close();
        }
        // Whatever the closing sets off through the event loop runs before the settings are
        // cleared, so anything it writes is cleared as well.
        processEvents(20);
        QSettings().clear();
    }
};

// Gives the labels in the order of the buttons, so that one comparison checks their number, order
// and wording together.
QStringList buttonTexts(const QList<QAbstractButton*>& buttons)
{
    QStringList texts;
    for (QAbstractButton* button : buttons)
        texts.append(button->text());
    return texts;
}

TEST_F(ShellViewTest, MainWindowWithItsSidebar)
{
    MainWindow window(SidebarItem::home());
    window.resize(1180, 760);
    window.show();
    processEvents(50);
    EXPECT_EQ(window.windowTitle(), "Orlentis");
    // 900 × 600 at the least where the screen has room, less on a smaller
    // one (such as the tests' offscreen screen of 800 × 600), frame and all.
    const QSize area = window.screen()->availableGeometry().size();
    // boundedTo takes the smaller value of each side, so the minimum equals the result only if it
    // is at most 900 wide and 600 high: 760 × 560 comes back unchanged and passes, 950 × 560
    // becomes 900 × 560 and fails.
    EXPECT_EQ(window.minimumSize().boundedTo(QSize(900, 600)), window.minimumSize());
    EXPECT_LT(window.minimumWidth(), area.width());
    EXPECT_LT(window.minimumHeight(), area.height());
    AppShell* shell = window.shell();
    EXPECT_EQ(shell->sidebarRows(),
        (QStringList {"Home", title(ToolCategory::video), "Record Screen", "Convert Video", title(ToolCategory::images),
            "Convert Images", "Optimize Images", title(ToolCategory::files), "Free Up Space",
            title(ToolCategory::windows), "Window Manager"}));
    QStringList footer;
    for (SidebarFooterButton* button : shell->footerButtons())
        footer.append(button->text());
    EXPECT_EQ(footer, (QStringList {"Jobs", "Settings", "About"}));
    EXPECT_NE(qobject_cast<HomeView*>(shell->currentPage()), nullptr);

    // Typing filters to a flat list without Home and sections.
    shell->searchField()->setText("video");
    EXPECT_FALSE(shell->sidebarRows().contains("Home"));
    EXPECT_TRUE(shell->sidebarRows().contains("Convert Video"));
    // Index 1 is Settings, as the footer list above shows. The click has to empty the search field
    // too, or the sidebar would stay filtered beside a page that has nothing to do with the
    // search.
    shell->footerButtons().at(1)->click();
    EXPECT_TRUE(shell->searchField()->text().isEmpty());
    EXPECT_NE(qobject_cast<SettingsView*>(shell->currentPage()), nullptr);
    EXPECT_TRUE(shell->footerButtons().at(1)->isSelected());
    // Settings has no row in the sidebar, so no row may stay current; otherwise a row and the
    // footer button would both look selected.
    EXPECT_EQ(shell->sidebar()->currentItem(), nullptr);
    // Back to Home, so that the picture shows the window as it first opens.
    shell->model().selectPage(SidebarItem::home());
    processEvents(50);
    EXPECT_FALSE(saveScreenshot(&window, "main-window", QSize(1180, 760)).isEmpty());
}

// A window lower than a page needs (a small screen) scrolls the page as a
// whole, so that the buttons at its bottom can still be reached.
TEST_F(ShellViewTest, APageTallerThanTheWindowScrollsAsAWhole)
{
    MainWindow window(SidebarItem::tool("video.record-screen"));
    // With the window's own minimum in force, the height of 300 asked for next might not be
    // reached.
    window.setMinimumSize(0, 0);
    window.resize(900, 300);
    window.show();
    processEvents(50);
    auto* scroll = window.shell()->findChild<QScrollArea*>("pageScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* page = window.shell()->currentPage();
    // The precondition of the whole test: if the page fitted into the viewport, the checks below
    // would say nothing about scrolling.
    ASSERT_GT(page->minimumSizeHint().height(), scroll->viewport()->height());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // The page keeps the height it needs instead of being squeezed into the viewport.
    EXPECT_GT(page->height(), scroll->viewport()->height());
    // The lowest button of the page itself (not of a list that scrolls on its own).
    const auto ownButton = [page](QWidget* widget) {
        // Climbs from the button towards the page. A scroll area met on the way means that the
        // button belongs to a list inside the page. The climb stops at the page, so the outer
        // pageScroll, which lies above it, does not count.
        for (QWidget* up = widget->parentWidget(); up && up != page; up = up->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(up))
                return false;
        }
        return true;
    };
    QAbstractButton* lowest = nullptr;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        // Compares bottom edges in the page's coordinates: a button at 400 that is 30 high ends at
        // 430 and beats one at 410 that is 10 high and ends at 420. isVisibleTo asks whether the
        // button would show together with its page, so one scrolled out of view still takes part.
        if (button->isVisibleTo(page) && ownButton(button)
            && (!lowest || button->mapTo(page, QPoint(0, button->height())).y() > lowest->mapTo(page, QPoint(0, lowest->height())).y()))
            lowest = button;
    }
    ASSERT_NE(lowest, nullptr);
    // The button's whole rectangle must lie in the viewport, so one cut off at the edge counts as
    // out of view. The position is worked out at each call because scrolling moves the button.
    const auto inView = [&] { return scroll->viewport()->rect().contains(QRect(lowest->mapTo(scroll->viewport(), QPoint()), lowest->size())); };
    EXPECT_FALSE(inView());
    scroll->ensureWidgetVisible(lowest);
    processEvents(20);
    EXPECT_TRUE(inView()) << lowest->text().toStdString();

    // With room enough the page fills the window and nothing scrolls.
    window.resize(1180, 700);
    processEvents(50);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // Equal heights, not just a hidden scroll bar: the page is stretched to the bottom of the
    // window.
    EXPECT_EQ(page->height(), scroll->viewport()->height());
}

// A tiling desktop gives the window the size it decides, less than the
// window's minimum too: every page then lies inside the window, its footer
// stays on screen, and what a page needs beyond the room it gets scrolls.
TEST_F(ShellViewTest, PagesStayUsableWhenTheDesktopGivesLessThanTheMinimum)
{
    MainWindow window(SidebarItem::home());
    window.resize(1180, 760);
    window.show();
    processEvents(50);
    const QSize given(640, 420);
    // If the minimum ever drops to 640 or less, this size no longer stands for a desktop that
    // ignores it, and the test stops here.
    ASSERT_GT(window.minimumWidth(), given.width());
    // The size goes to the QWindow because QWidget::resize would raise it to the widget's minimum.
    window.windowHandle()->resize(given); // as the desktop does, whatever the window asks for
    processEvents(100);
    // Everything below measures against this size, so the platform must really have taken it.
    ASSERT_EQ(window.windowHandle()->size(), given);
    AppShell* shell = window.shell();
    auto* scroll = shell->findChild<QScrollArea*>("pageScroll");
    ASSERT_NE(scroll, nullptr);
    // The four pages of the shell itself and the six tools. The list is written by hand, so a new
    // page is tested only once it is added here.
    const QList<SidebarItem> pages {SidebarItem::home(), SidebarItem::settings(), SidebarItem::about(),
        SidebarItem::jobs(), SidebarItem::tool("files.free-up-space"), SidebarItem::tool("images.convert"),
        SidebarItem::tool("images.optimize"), SidebarItem::tool("video.convert-video"),
        SidebarItem::tool("video.record-screen"), SidebarItem::tool("windows.window-manager")};
    const QRect inside(QPoint(0, 0), given);
    for (const SidebarItem& item : pages) {
        shell->model().selectPage(item);
        processEvents(50);
        QWidget* page = shell->currentPage();
        ASSERT_NE(page, nullptr);
        // Names the page in a failure message, since the same checks run for all ten.
        SCOPED_TRACE(page->metaObject()->className());
        // The scroll area's rectangle in window coordinates: one that starts at 220 and is 420
        // wide just fits into 640, while one of 421 would run off the right edge.
        EXPECT_TRUE(inside.contains(QRect(scroll->mapTo(&window, QPoint()), scroll->size())))
            << scroll->mapTo(&window, QPoint()).x() << "+" << scroll->width();
        // The last button, About, stands for the whole footer here.
        QAbstractButton* about = shell->footerButtons().last();
        EXPECT_TRUE(inside.contains(QRect(about->mapTo(&window, QPoint()), about->size())));
        const QSize needed = page->minimumSizeHint();
        // A scroll bar is asked for only in a direction where the page needs more than it gets.
        // The viewport is measured anew for each page, because a visible scroll bar takes room
        // from it.
        if (needed.width() > scroll->viewport()->width()) {
            EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
        }
        if (needed.height() > scroll->viewport()->height()) {
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        }
    }
    EXPECT_FALSE(saveScreenshot(&window, "main-window-tiled-small", given).isEmpty());
}

TEST_F(ShellViewTest, HomeDropOffersToolsAndRoutesTheFiles)
{
    JobEngine engine(anyPolicy());
    AppNavigation navigation;
    FakeTool optimize("images.optimize");
    FakeTool convert("images.convert");
    AppShell shell({ToolCatalog::registry(), {&convert, &optimize}, engine, navigation, AppUpdates::shared()},
        SidebarItem::home());
    shell.resize(1180, 760);
    shell.show();
    processEvents(20);
    auto* home = qobject_cast<HomeView*>(shell.currentPage());
    ASSERT_NE(home, nullptr);
    // More cards than the six tools of the sidebar, because what is still to come has a card too,
    // though a disabled one.
    EXPECT_EQ(home->cardButtons().size(), 8);
    EXPECT_FALSE(home->cardButtons().at(0)->isEnabled()); // "Convert Files" is coming soon
    EXPECT_EQ(home->cardButtons().at(1)->toolTip(), "Open Optimize Images");

    QMimeData data;
    // One local file and one web address: the drop below keeps the file and leaves out the
    // address, as the tools work on local paths.
    data.setUrls({QUrl::fromLocalFile("/photos/a.png"), QUrl("https://example.com/b.png")});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Both events are sent straight to the page, since no real drag takes place. The enter event
    // marks the page as a drop target and the drop takes the mark away again.
    QApplication::sendEvent(home, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(home->model().isDropTarget());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(home, &drop);
    EXPECT_FALSE(home->model().isDropTarget());
    processEvents(20);
    ASSERT_EQ(home->model().dropped(), QStringList {"/photos/a.png"});
    EXPECT_TRUE(home->dropPanel()->isVisible());
    // Both fake tools are offered for a PNG file; index 1, clicked below, is therefore Optimize
    // Images.
    EXPECT_EQ(buttonTexts(home->dropToolButtons()), (QStringList {"Convert Images", "Optimize Images"}));
    EXPECT_FALSE(saveScreenshot(&shell, "home-drop", QSize(1180, 760)).isEmpty());

    home->dropToolButtons().at(1)->click();
    processEvents(20);
    EXPECT_EQ(shell.model().page(), SidebarItem::tool("images.optimize"));
    EXPECT_EQ(optimize.lastFiles, QStringList {"/photos/a.png"});
    // One view for the one route; the request below must bring this to 2 although the tool stays
    // the same.
    EXPECT_EQ(optimize.views, 1);

    // A request for the same tool makes a fresh page without files.
    navigation.post(SidebarItem::tool("images.optimize"));
    processEvents(20);
    EXPECT_EQ(optimize.views, 2);
    EXPECT_TRUE(optimize.lastFiles.isEmpty());

    // An unknown tool shows an empty detail.
    shell.model().setSelection(SidebarItem::tool("nope"));
    EXPECT_NE(shell.currentPage(), nullptr);
}

TEST_F(ShellViewTest, HomePage)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    // One failed and one finished job, put in before the page is built, so that the recent
    // activity has something to show.
    failedJob(engine, "Convert 2 videos", "video.convert-video");
    succeededJob(engine, {touch(dir.filePath("Screenshot (optimized).png"))}, "Optimize", "images.optimize");
    HomeView home(ToolCatalog::registry(), engine, nullptr);
    home.resize(1088, 760);
    home.show();
    processEvents(50);
    // Goes with the width of 1088 set above; another width may give another number of columns.
    EXPECT_EQ(home.columns(), 5);
    EXPECT_TRUE(home.recentActivity()->isVisible());
    EXPECT_FALSE(saveScreenshot(&home, "home", QSize(1088, 760)).isEmpty());

    home.searchField()->setText("png");
    EXPECT_EQ(home.cardButtons().size(), 1);
    // The recent activity gives way to the search results, even though the engine still holds both
    // jobs.
    EXPECT_FALSE(home.recentActivity()->isVisible());
}

TEST_F(ShellViewTest, HomeSaysWhichDroppedFilesHaveNamesThatAreNotText)
{
    JobEngine engine(anyPolicy());
    HomeView home(ToolCatalog::registry(), engine, nullptr);
    home.resize(1088, 760);
    home.show();
    QMimeData data;
    // The bytes FF and FE never occur in UTF-8, so this name cannot be turned into text.
    data.setUrls({QUrl::fromEncoded("file:///a/%FF%FE.png")});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&home, &enter);
    // The drag is accepted all the same; if it were refused, no drop would follow and the page
    // could not say why the file is left out.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&home, &drop);
    processEvents(20);
    const auto* note = home.findChild<QLabel*>("leftOutNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "1 file was left out: its name is not valid text");
}

TEST_F(ShellViewTest, SettingsPage)
{
    JobEngine engine(anyPolicy());
    SettingsView settings(engine, AppUpdates::shared(), ToolCatalog::modules());
    settings.resize(900, 1300);
    settings.show();
    processEvents(20);
    EXPECT_EQ(settings.sectionTitles(), (QStringList {"General", "Output", "Updates", "Screen Recording", "Permissions"}));
    // It says how things are on this system: no prompts, and updates from the
    // package manager with no switch for checks that never happen.
    QStringList texts;
    for (const QLabel* label : settings.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_FALSE(texts.join('\n').contains("asks for each permission"));
    EXPECT_TRUE(texts.join('\n').contains("no permission prompts"));
    // Passes if there is no such box or if it is hidden. isVisibleTo looks at the box's own state
    // within the page, so the result does not depend on what is scrolled into view.
    for (const QCheckBox* box : settings.findChildren<QCheckBox*>())
        EXPECT_FALSE(box->text() == "Automatically check for updates" && box->isVisibleTo(&settings));

    // Found by its position, the second combo box of the page; one added ahead of it shifts this
    // index.
    const auto* destination = settings.findChildren<QComboBox*>().at(1);
    EXPECT_EQ(destination->currentText(), "Next to the original");
    EXPECT_EQ(settings.general().folderForDisplay(), "~/Downloads/Orlentis");
    EXPECT_FALSE(settings.general().alwaysInTaskbar());

    QTemporaryDir dir;
    // Takes the place of the folder dialog, which would wait for a user. No folder has been chosen
    // yet, so the dialog is to start at the default one.
    settings.setFolderChooser([&](QWidget*, const QString& start) {
        EXPECT_EQ(start, OutputPolicy::defaultFolder());
        return dir.path();
    });
    settings.chooseFolder();
    EXPECT_EQ(QSettings().value("output.folder").toString(), dir.path());
    // The choice must reach the running engine as well as the settings, or new jobs would use the
    // old folder until the next start. The destination stays next to the input; only the folder
    // changes.
    EXPECT_EQ(engine.outputPolicy(), OutputPolicy(OutputPolicy::Destination::nextToInput(), dir.path()));
    // An empty answer means that the user cancelled, and the folder chosen before must stay.
    settings.setFolderChooser([](QWidget*, const QString&) { return QString(); }); // cancelled
    settings.chooseFolder();
    EXPECT_EQ(settings.general().folder(), dir.path());

    settings.general().setAlwaysInTaskbar(true);
    EXPECT_TRUE(QSettings().value("dock.alwaysShow").toBool());

    // A failing login item shows its message and the state the system reports.
    const QString autostart = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
    // The autostart folder under XDG_CONFIG_HOME is deleted here, so the tests must run with that
    // variable set to a folder of their own. A plain file then takes the folder's place, and the
    // login entry cannot be written.
    QDir(autostart).removeRecursively();
    touch(autostart);
    settings.general().setLaunchAtLogin(true);
    EXPECT_TRUE(settings.general().launchError().has_value());
    // The switch shows what the system reports, not what was asked for, so it is off again after
    // the failure.
    EXPECT_FALSE(settings.general().launchAtLogin());
    QFile::remove(autostart);
    settings.general().setLaunchAtLogin(true);
    EXPECT_FALSE(settings.general().launchError().has_value());
    EXPECT_TRUE(settings.general().launchAtLogin());
    // Switched off again, so that no login entry outlives the test.
    settings.general().setLaunchAtLogin(false);

    EXPECT_FALSE(saveScreenshot(&settings, "settings", QSize(900, 1300)).isEmpty());
}

// Answers without asking the system, granted for the camera and denied for the rest, so that both
// kinds of row can be checked on any machine.
class FixedProbe : public PermissionProbe {
public:
    PermissionStatus status(Permission permission) const override
    {
        return permission == Permission::camera ? PermissionStatus::granted : PermissionStatus::denied;
    }
};

TEST_F(ShellViewTest, PermissionRowsFollowTheStatus)
{
    PermissionCenter::setProbe(std::make_shared<FixedProbe>());
    JobEngine engine(anyPolicy());
    SettingsView settings(engine, AppUpdates::shared(), {});
    settings.refreshPermissions();
    EXPECT_EQ(settings.permissionStatuses().value(Permission::camera), PermissionStatus::granted);
    auto index = [&](Permission p) {
        // The cast is not checked at run time, so the status item must remain a QStackedWidget.
        // Its page 1 stands for a granted permission and page 0 for a denied one.
        return static_cast<QStackedWidget*>(settings.permissionStatusItem(p))->currentIndex();
    };
    EXPECT_EQ(index(Permission::camera), 1);
    EXPECT_EQ(index(Permission::microphone), 0);
    // The probe is set for the whole process; left in place, it would answer for later tests too.
    PermissionCenter::setProbe(nullptr);
}

TEST_F(ShellViewTest, SettingsPromiseTheTrayOnlyWhereThereIsOne)
{
    JobEngine engine(anyPolicy());
    SettingsView settings(engine, AppUpdates::shared(), {});
    QStringList texts;
    for (const QLabel* label : settings.findChildren<QLabel*>())
        texts.append(label->text());
    // Compared with the text for whatever this system reports, so the test holds with a tray and
    // without one. The lines after it check both wordings directly.
    EXPECT_TRUE(texts.contains(SettingsView::generalFooter(QSystemTrayIcon::isSystemTrayAvailable())));
    EXPECT_FALSE(SettingsView::generalFooter(false).contains("tray"));
    EXPECT_TRUE(SettingsView::generalFooter(false).contains("open Orlentis again"));
    EXPECT_TRUE(SettingsView::generalFooter(true).contains("system tray"));
}

TEST_F(ShellViewTest, MenuBarPanel)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    succeededJob(engine, {touch(dir.filePath("Holiday.webp")), touch(dir.filePath("Report (converted).mp4"))});
    AppNavigation navigation;
    int dismissed = 0;
    MenuBarPanelModel::Actions actions;
    // Counts instead of closing the panel, so the panel stays usable for the clicks below.
    actions.dismiss = [&] { ++dismissed; };
    MenuBarPanel panel(ToolCatalog::registry(), engine, navigation, actions);
    panel.show();
    processEvents(20);
    EXPECT_EQ(panel.toolRows().size(), 6);
    EXPECT_EQ(panel.recentRows().size(), 2);
    EXPECT_EQ(panel.footerRows().size(), 3);
    EXPECT_FALSE(saveScreenshot(&panel, "menu-bar-panel").isEmpty());
    // Open, Settings and Exit each have a picture of their own.
    QList<QImage> pictures;
    for (PanelRow* row : panel.footerRows()) {
        const QImage picture = row->leadingIcon().pixmap(18, 18).toImage();
        // Compares each picture with those before it, so the three rows make three pairs: none for
        // the first, one for the second, two for the third.
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << row->text().toStdString();
        pictures.append(picture);
    }

    panel.searchField()->setText("  ");
    // Two spaces already count as a search: all six tools are listed, but the recent files are
    // gone.
    EXPECT_EQ(panel.toolRows().size(), 6);
    EXPECT_TRUE(panel.recentRows().isEmpty());
    panel.searchField()->setText("video");
    panel.toolRows().first()->click();
    // No shell listens to this navigation object, so the request stays there to be read. With one
    // attached it would already have been taken.
    EXPECT_EQ(navigation.request()->page.kind(), SidebarItem::Kind::tool);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
    panel.footerRows().at(1)->click();
    // The second request replaces the first, which nobody has taken.
    EXPECT_EQ(navigation.request()->page, SidebarItem::settings());

    EXPECT_FALSE(MenuBarPanel::icon(Qt::black).pixmap(18, 18).isNull());
}

TEST_F(ShellViewTest, MenuBarPanelFollowsJobsWhileOpen)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    AppNavigation navigation;
    MenuBarPanel panel(ToolCatalog::registry(), engine, navigation, {});
    panel.show();
    processEvents(20);
    EXPECT_TRUE(panel.recentRows().isEmpty());

    // The job ends after the panel was shown, so its row can only come from the panel following
    // the engine, not from what it read when it was built.
    succeededJob(engine, {touch(dir.filePath("Holiday.webp"))});
    processEvents(20);
    ASSERT_EQ(panel.recentRows().size(), 1);
    EXPECT_EQ(panel.recentRows().first()->text(), "Holiday.webp");

    engine.clearFinished();
    processEvents(20);
    EXPECT_TRUE(panel.recentRows().isEmpty());
}

TEST_F(ShellViewTest, AboutPage)
{
    AboutView about(AppUpdates::shared());
    about.resize(700, 500);
    EXPECT_EQ(AboutView::versionString(QString("2.1"), QString("45")), "Version 2.1 (45)");
    EXPECT_EQ(AboutView::versionString(QString("2.1"), std::nullopt), "Version 2.1 (?)");
    // A missing part becomes a question mark, and the version and the build number are treated
    // separately.
    EXPECT_EQ(AboutView::versionString(std::nullopt, std::nullopt), "Version ? (?)");
    // Without arguments the program's own version is used; the step to 1.0 will need a change
    // here.
    EXPECT_TRUE(AboutView::versionString().startsWith("Version 0."));
    EXPECT_FALSE(saveScreenshot(&about, "about", QSize(700, 500)).isEmpty());
}

TEST_F(ShellViewTest, ApplicationActsOnLaunches)
{
    OrlentisApp app;
    app.start(CommandLine::parse({"orlentis", "--open-tool", "images.convert"}, ToolCatalog::toolIDs()), QDir::currentPath());
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->shell()->model().page(), SidebarItem::tool("images.convert"));
    // The tray comes once the window has been drawn.
    EXPECT_TRUE(waitUntil([&] { return app.trayIcon() != nullptr; }));

    // A line from a second launch acts on the window that is already open; the pointer taken above
    // is used again to check this.
    app.handleLaunch({"orlentis", "--open-tool", "video.convert-video"}, QDir::currentPath());
    processEvents(20);
    EXPECT_EQ(window->shell()->model().page(), SidebarItem::tool("video.convert-video"));
    app.handleLaunch({"orlentis", "--settings"}, QDir::currentPath());
    EXPECT_EQ(window->shell()->model().page(), SidebarItem::settings());

    // Closing the window keeps the application; launching again brings a window back.
    window->close();
    // The window goes away through the event loop, hence the wait. The old pointer must not be
    // used from here on, so the later checks ask the application again.
    EXPECT_TRUE(waitUntil([&] { return app.mainWindow() == nullptr; }));
    app.handleLaunch({"orlentis"}, QDir::currentPath());
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    // A handed-over line that the rules refuse is a plain launch: the window comes back.
    app.mainWindow()->close();
    EXPECT_TRUE(waitUntil([&] { return app.mainWindow() == nullptr; }));
    // Refused on two counts: there is no tool of that name, and --edit names no recording.
    app.handleLaunch({"orlentis", "--open-tool", "nope", "--edit"}, QDir::currentPath());
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());

    // Files that no tool opens (an image, a video) bring the window back too.
    app.mainWindow()->close();
    EXPECT_TRUE(waitUntil([&] { return app.mainWindow() == nullptr; }));
    QTemporaryDir files;
    QFile(files.filePath("photo.png")).open(QIODevice::WriteOnly);
    QFile(files.filePath("clip.mp4")).open(QIODevice::WriteOnly);
    // The names are relative and are meant within the folder passed along, which is the launching
    // process's working folder, not this one's.
    app.handleLaunch({"orlentis", "photo.png", "clip.mp4"}, files.path());
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());

    app.togglePanel();
    EXPECT_TRUE(app.panel()->isVisible());
    app.togglePanel();
    EXPECT_FALSE(app.panel()->isVisible());

    // A click on the icon while the panel is open first closes the popup (a
    // press outside it); the icon's report that follows must not reopen it.
    QThread::msleep(450);
    // The pause just before outlasts the short time after a hide in which togglePanel refuses to
    // open. Without it this call would still fall into the time after the last toggle, and the
    // panel would stay closed.
    app.togglePanel();
    ASSERT_TRUE(app.panel()->isVisible());
    // Stands for the popup closing at the press; the toggle right after it is the icon's late
    // report.
    app.panel()->hide();
    app.togglePanel();
    EXPECT_FALSE(app.panel()->isVisible());
}

TEST_F(ShellViewTest, QuitAsksWhileAJobRunsAndThenCancelsIt)
{
    OrlentisApp app;
    int asked = 0;
    bool answer = false;
    int quits = 0;
    // Answers in place of the dialog and counts the questions. The quit action below is replaced
    // as well, since the real one would end the test program.
    app.setQuitConfirmation([&](const QuitGuard::BusyState& busy) {
        ++asked;
        EXPECT_EQ(busy.activeJobs, 1);
        return answer;
    });
    app.setQuitAction([&] { ++quits; });

    auto release = std::make_shared<std::atomic<bool>>(false);
    // Started on the shared engine because that is the one the application looks at before it
    // quits; a job on an engine of the test's own would go unnoticed.
    Job* job = runningJob(JobEngine::shared(), release);
    app.requestQuit(); // the user keeps working
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(job->state().kind(), Job::State::Kind::running);

    answer = true;
    app.requestQuit();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(quits, 1);
    // The release flag is never set, so the job can only have ended by being cancelled.
    EXPECT_EQ(job->state().kind(), Job::State::Kind::cancelled);
    // Leaves the shared engine empty for the second half and for other tests.
    JobEngine::shared().clearFinished();

    // Nothing running: no question.
    OrlentisApp idle;
    // The comma counts the question and then answers no, so a question asked by mistake would show
    // twice: asked would reach 3 and quits would stay at 1.
    idle.setQuitConfirmation([&](const QuitGuard::BusyState&) { return ++asked, false; });
    idle.setQuitAction([&] { ++quits; });
    idle.requestQuit();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(quits, 2);
}

// Ctrl+Q quits from every window of the application, not only the main
// one: an editor and the recordings ask the same question as the tray's
// Exit while work runs, and quit as it does once it is answered.
TEST_F(ShellViewTest, CtrlQQuitsFromEveryWindowThroughTheOneQuit)
{
    OrlentisApp app;
    QStringList asked;
    QList<QWidget*> askedOver; // the window each question goes over
    bool answer = false;
    int quits = 0;
    app.setQuitConfirmation([&](const QuitGuard::BusyState& busy) {
        asked.append(QuitGuard::explanation(busy));
        // Read while the question is being asked, because the answer depends on which window is in
        // use at that moment.
        askedOver.append(app.quitQuestionParent());
        return answer;
    });
    app.setQuitAction([&] { ++quits; });
    auto release = std::make_shared<std::atomic<bool>>(false);
    Job* job = runningJob(JobEngine::shared(), release);

    QTemporaryDir recordings;
    const QString bundle = recordings.filePath("Demo.orrec");
    // Two seconds at a small size with neither microphone nor camera: just enough of a real
    // recording for an editor to open.
    writeRecordedBundle(bundle, {.seconds = 2, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    EditorWindows::open(bundle);
    // A QPointer turns null when its window is deleted, which is how the end of the test sees that
    // the editor has gone.
    QPointer<QWidget> editor = EditorWindows::window(bundle);
    ASSERT_TRUE(editor);
    QPointer<QWidget> library = RecordingsWindow::open(recordings.path());
    MainWindow* main = app.showMainWindow();
    // What the tray's menu offers is this one command.
    EXPECT_EQ(app.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Qt delivers a shortcut to the active window, so the window must be active before the key is
    // pressed. If it does not become active, the result is false and the caller's ASSERT names the
    // window at fault.
    const auto pressCtrlQ = [](QWidget* window) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        processEvents(20);
        return true;
    };
    const QString question = "1 job is still running. Quitting cancels the jobs; finished files are kept.";
    for (QWidget* window : {static_cast<QWidget*>(main), editor.data(), library.data()}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        asked.clear();
        askedOver.clear();
        ASSERT_TRUE(pressCtrlQ(window));
        EXPECT_EQ(asked, QStringList({question}));
        // Over the window in use, which the main window is not brought over.
        EXPECT_EQ(askedOver, QList<QWidget*> {window});
        EXPECT_TRUE(window->isVisible()) << "the user keeps working";
    }
    // Three windows asked and three refusals came back, so nothing has been quit or cancelled yet.
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(job->state().kind(), Job::State::Kind::running);

    // Answered, from the editor: the editors close, the job is cancelled
    // and the application ends.
    answer = true;
    asked.clear();
    ASSERT_TRUE(pressCtrlQ(editor));
    EXPECT_EQ(asked, QStringList({question}));
    // The quit goes ahead only when the editors have closed, which takes turns of the event loop,
    // so the count is waited for.
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(job->state().kind(), Job::State::Kind::cancelled);
    JobEngine::shared().clearFinished();
    // The test does not rely on the quit closing this window; it is closed here if it is still
    // there.
    if (library)
        library->close();
}

// A first launch asked to open the recordings or a recording opens that
// window alone: no main window comes up beside it. (The launch hook runs
// once a process: one launch per test.)
void expectOnlyTheAskedWindow(const QStringList& arguments)
{
    QTemporaryDir recordings;
    const QString bundle = recordings.filePath("Demo.orrec");
    writeRecordedBundle(bundle, {.seconds = 2, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    OrlentisApp app;
    // The recording's folder is passed as the working folder, so the relative name Demo.orrec
    // leads to the bundle written above.
    app.start(CommandLine::parse(QStringList {"orlentis"} + arguments, ToolCatalog::toolIDs()), recordings.path());
    // Looks the window up at each call, as it does not exist yet when the wait begins.
    const auto opened = [&] { return arguments.contains("--library") ? RecordingsWindow::current() : EditorWindows::window(bundle); };
    ASSERT_TRUE(waitUntil([&] { return opened() != nullptr; }, 10000));
    // Gives a main window time to come up by mistake; checked at once, its absence would prove
    // little.
    processEvents(300);
    EXPECT_TRUE(opened()->isVisible());
    EXPECT_EQ(app.mainWindow(), nullptr);
    // Closed before the function ends, because the temporary folder with the bundle is removed
    // then.
    opened()->close();
    processEvents(50);
}

TEST_F(ShellViewTest, AFirstLaunchWithLibraryOpensOnlyTheRecordings)
{
    expectOnlyTheAskedWindow({"--library"});
}

TEST_F(ShellViewTest, AFirstLaunchWithEditOpensOnlyTheEditor)
{
    expectOnlyTheAskedWindow({"--edit", "Demo.orrec"});
}

TEST(SingleInstanceTest, ASecondLaunchForwardsItsArguments)
{
    QTemporaryDir dir;
    SingleInstance first(dir.filePath("test.socket"));
    // Must come before the forward, which needs somebody listening on the same socket path.
    ASSERT_TRUE(first.listen());
    QStringList received;
    QString cwd;
    QObject::connect(&first, &SingleInstance::launched, [&](const QStringList& arguments, const QString& folder) {
        received = arguments;
        cwd = folder;
    });
    SingleInstance second(dir.filePath("test.socket"));
    EXPECT_TRUE(second.forwardToRunningInstance({"orlentis", "--open-tool", "video.convert-video"}, "/tmp", 100));
    // The forward returns before the arguments have been handed out; both ends live in this
    // thread, so the signal comes only when the event loop runs.
    EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, (QStringList {"orlentis", "--open-tool", "video.convert-video"}));
    EXPECT_EQ(cwd, "/tmp");

    SingleInstance nobody(dir.filePath("other.socket"));
    // With nobody listening the answer is false, which tells a launch to carry on as the first
    // instance.
    EXPECT_FALSE(nobody.forwardToRunningInstance({"orlentis"}, "/tmp", 100));

    QStringList arguments;
    QString folder;
    // Valid JSON is not enough: an argument that is a number instead of a string makes the whole
    // message invalid.
    EXPECT_FALSE(SingleInstance::decode("{\"arguments\": [1], \"workingDirectory\": \"/\"}", &arguments, &folder));
    EXPECT_FALSE(SingleInstance::decode("not json", &arguments, &folder));
    // There and back again: the argument with a space in it must come out as one argument, not
    // two.
    EXPECT_TRUE(SingleInstance::decode(SingleInstance::encode({"a", "b c"}, "/x"), &arguments, &folder));
    EXPECT_EQ(arguments, (QStringList {"a", "b c"}));
}

} // namespace
} // namespace orlentis
