// The recorder's shortcut pressed for real (Shift+Super+2 typed through
// XTest) while the application lives in a tray (a tint2 panel) with its main
// window closed or on another page, as after a relaunch: in Area mode without
// an area the selection opens at once, Escape leaves nothing recorded and a
// drag is recorded; with nothing to record the main window opens on the
// Record Screen page, raised, saying what is missing; a start that fails on a
// full disk is told on that page, raised. Each case runs in a child process
// on an X server of its own, with the panel, the application and the real
// recorder.
#include "AppShell.h"
#include "CommandLine.h"
#include "OrlentisApp.h"
#include "ToolCatalog.h"
#include "TrayPanel.h"

#include "OrlentisPlatform/X11Connection.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecorderUI/OverlayPanel.h"
#include "RecorderUI/RecorderModel.h"
#include "RecorderUI/RecorderView.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "RecordingTool/RecordScreenTool.h"
#include "WindowsOps/testing/ChildOnX11.h"
#include "testsupport/FullDisk.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using Kind = RecorderPhase::Kind;

namespace {

constexpr uint32_t shiftKey = 0xffe1, superKey = 0xffeb, twoKey = 0x32, escapeKey = 0xff1b;

// Everything of the application a user meets here, started as a launch does
// with the recorder's settings of an earlier run, the dark panel's tray on
// the screen and the shortcut registered.
class Launched {
public:
    explicit Launched(const QList<std::pair<QString, QVariant>>& recorderSettings)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("record.countdown"), 0);
        settings.setValue(QStringLiteral("record.microphoneID"), QString());
        settings.setValue(QStringLiteral("record.systemAudio"), false);
        for (const auto& [key, value] : recorderSettings)
            settings.setValue(key, value);
        settings.sync();
        const X11Connection x11;
        const xcb_atom_t tray = x11.atom("_NET_SYSTEM_TRAY_S0");
        trayReady = waitUntil(
            [&] {
                const X11Reply<xcb_get_selection_owner_reply_t> owner(
                    xcb_get_selection_owner_reply(x11.get(), xcb_get_selection_owner(x11.get(), tray), nullptr));
                return owner && owner->owner != XCB_WINDOW_NONE;
            },
            20000);
        processEvents(1000); // the panel draws itself

        app.start(CommandLine::parse({QStringLiteral("orlentis")}, ToolCatalog::toolIDs()), QDir::currentPath());
        auto* tool = dynamic_cast<RecordScreenTool*>(ToolCatalog::module(RecordScreenTool::staticManifest().id));
        model = tool ? &tool->model() : nullptr;
        // The launch hooks (the shortcut among them) run after the first picture.
        shortcutReady = model && waitUntil([&] { return model->hotKey() && model->hotKey()->isRegistered(); }, 20000)
            && waitUntil([&] { return app.trayIcon() && app.trayIcon()->isVisible(); }, 10000);
    }

    // Closes the main window; the application stays in the tray.
    bool closeWindow()
    {
        if (app.mainWindow())
            app.mainWindow()->close();
        return waitUntil([&] { return !app.mainWindow(); }, 5000);
    }

    // The main window on screen, active and showing the Record Screen page.
    RecorderView* raisedRecorderPage()
    {
        MainWindow* window = app.mainWindow();
        if (!window || !window->isVisible() || !window->isActiveWindow())
            return nullptr;
        if (window->shell()->model().selection() != SidebarItem::tool(RecordScreenTool::staticManifest().id))
            return nullptr;
        QWidget* page = window->shell()->currentPage();
        return page ? page->findChild<RecorderView*>() : nullptr;
    }

    // What the window shows and whether it is active, for a failure's message.
    QString state()
    {
        MainWindow* window = app.mainWindow();
        if (!window)
            return QStringLiteral(" (no main window)");
        const std::optional<SidebarItem>& page = window->shell()->model().selection();
        return QStringLiteral(" (visible %1, active %2, Qt's focus window ours %3, page \u201C%4\u201D)")
            .arg(window->isVisible())
            .arg(window->isActiveWindow())
            .arg(QGuiApplication::focusWindow() == window->windowHandle())
            .arg(page ? page->toolID() : QString());
    }

    QStringList bundles() const
    {
        return QDir(model->recordingsFolder()).entryList({QStringLiteral("*.orrec")}, QDir::Dirs);
    }

    PermissionGuard permissions {std::make_shared<FixedPermissions>()};
    OrlentisApp app;
    RecorderModel* model = nullptr;
    bool trayReady = false;
    bool shortcutReady = false;
};

// Whether the area selector covers the screen.
bool selectorShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<OverlayPanel*>(widget) && widget->isVisible() && widget->windowHandle()
            && widget->windowHandle()->isExposed())
            return true;
    }
    return false;
}

void screenshot(const QString& name)
{
    processEvents(500);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(screenshotPath(name));
}

} // namespace

TEST(RecordShortcutOnScreen, AfterARelaunchInAreaModeTheShortcutOpensTheSelectionAndRecordsTheDraggedArea)
{
    if (!hasPanel(QStringLiteral("dark")))
        GTEST_SKIP() << "needs the tint2 panel (scripts/install-deps.sh installs it)";
    if (ranInChildOnX11())
        return;
    Panel panel(panelLook(QStringLiteral("dark")));
    Launched launched({{QStringLiteral("record.mode"), QStringLiteral("Area")}});
    ASSERT_TRUE(launched.trayReady) << "the panel offers no tray";
    ASSERT_TRUE(launched.shortcutReady) << "the shortcut was not registered, or no tray icon";
    RecorderModel& model = *launched.model;
    ASSERT_EQ(model.choices().mode(), RecorderModel::Mode::area);
    ASSERT_FALSE(model.sources().area()) << "an area is not kept from one run to the next";
    ASSERT_TRUE(launched.closeWindow());

    FakeKeyboard keyboard;
    keyboard.press({shiftKey, superKey, twoKey});
    ASSERT_TRUE(waitUntil(selectorShown, 10000)) << "the shortcut opened no area selection";
    EXPECT_TRUE(model.phase().is(Kind::selectingArea));
    screenshot(QStringLiteral("shortcut-area-after-relaunch"));

    // Escape: nothing is recorded, and nothing else opens.
    keyboard.press({escapeKey});
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::idle) && !selectorShown(); }, 5000));
    processEvents(1000);
    EXPECT_FALSE(model.isBusy());
    EXPECT_FALSE(model.session());
    EXPECT_TRUE(launched.bundles().isEmpty());
    EXPECT_FALSE(model.sources().area());
    EXPECT_FALSE(model.errorMessage());

    // Again, with a drag: recorded as the page's Record button would.
    keyboard.press({shiftKey, superKey, twoKey});
    ASSERT_TRUE(waitUntil(selectorShown, 10000));
    processEvents(300);
    {
        FakePointer pointer;
        pointer.drag(QPoint(300, 200), QPoint(1100, 700));
    }
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::recording) || model.errorMessage(); }, 20000));
    ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    ASSERT_TRUE(model.sources().area());
    EXPECT_EQ(model.sources().area()->rect.size(), QSizeF(800, 500));
    processEvents(1500);
    keyboard.press({shiftKey, superKey, twoKey}); // stops
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::idle) && model.lastRecording(); }, 30000));
    ASSERT_EQ(launched.bundles().size(), 1);
    const RecordingManifest manifest = RecordingManifest::read(model.lastRecording()->bundlePath);
    EXPECT_TRUE(manifest.finished);
    EXPECT_EQ(manifest.source.captureRect.size(), QSizeF(800, 500));
}

TEST(RecordShortcutOnScreen, WithNothingToRecordTheShortcutOpensTheRecordScreenPageRaised)
{
    if (!hasPanel(QStringLiteral("dark")))
        GTEST_SKIP() << "needs the tint2 panel (scripts/install-deps.sh installs it)";
    if (ranInChildOnX11())
        return;
    Panel panel(panelLook(QStringLiteral("dark")));
    // Window mode, and no window is chosen after a launch.
    Launched launched({{QStringLiteral("record.mode"), QStringLiteral("Window")}});
    ASSERT_TRUE(launched.trayReady) << "the panel offers no tray";
    ASSERT_TRUE(launched.shortcutReady) << "the shortcut was not registered, or no tray icon";
    ASSERT_TRUE(launched.closeWindow());

    FakeKeyboard keyboard;
    keyboard.press({shiftKey, superKey, twoKey});
    RecorderView* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = launched.raisedRecorderPage()) != nullptr; }, 10000))
        << "the main window did not open, raised, on the Record Screen page" << launched.state().toStdString();
    EXPECT_TRUE(waitUntil([&] { return page->sourceLineText().contains(QStringLiteral("Choose a window to record")); }, 5000))
        << page->sourceLineText().toStdString();
    EXPECT_TRUE(launched.model->phase().is(Kind::idle));
    EXPECT_FALSE(launched.model->session());
    screenshot(QStringLiteral("shortcut-nothing-to-record-opens-the-page"));
}

TEST(RecordShortcutOnScreen, AStartThatFailsOnAFullDiskIsToldOnTheRaisedRecordScreenPage)
{
    if (!hasPanel(QStringLiteral("dark")))
        GTEST_SKIP() << "needs the tint2 panel (scripts/install-deps.sh installs it)";
    {
        const FullDisk probe;
        if (!probe.isValid())
            GTEST_SKIP() << "no way to make a disk full here";
    }
    if (ranInChildOnX11())
        return;
    Panel panel(panelLook(QStringLiteral("dark")));
    FullDisk disk;
    ASSERT_TRUE(disk.isValid());
    Launched launched({{QStringLiteral("record.mode"), QStringLiteral("Display")},
        {QString::fromLatin1(RecordingFolders::folderKey), disk.path()}});
    ASSERT_TRUE(launched.trayReady) << "the panel offers no tray";
    ASSERT_TRUE(launched.shortcutReady) << "the shortcut was not registered, or no tray icon";
    ASSERT_EQ(launched.model->recordingsFolder(), disk.path());
    // Another page is shown when the shortcut is pressed.
    launched.app.showPage(SidebarItem::settings());
    ASSERT_TRUE(waitUntil([&] { return launched.app.mainWindow()->shell()->model().selection() == SidebarItem::settings(); }, 5000));
    disk.fill(0);

    FakeKeyboard keyboard;
    keyboard.press({shiftKey, superKey, twoKey});
    RecorderModel& model = *launched.model;
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage().has_value() && !model.isBusy(); }, 20000))
        << "the recording started on a full disk (" << disk.kindName() << ")";
    RecorderView* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = launched.raisedRecorderPage()) != nullptr; }, 10000))
        << "the reason is not on a raised Record Screen page" << launched.state().toStdString();
    const QString expected = QStringLiteral("The recording couldn\u2019t be written to \u201C%1\u201D.").arg(disk.path());
    EXPECT_TRUE(model.errorMessage()->startsWith(expected)) << model.errorMessage()->toStdString();
    EXPECT_TRUE(waitUntil([&] { return page->errorLabel()->isVisible(); }, 5000));
    EXPECT_EQ(page->errorLabel()->text(), *model.errorMessage());
    EXPECT_TRUE(model.phase().is(Kind::idle));
    EXPECT_TRUE(launched.bundles().isEmpty());
    screenshot(QStringLiteral("shortcut-full-disk-told-on-the-page"));
    disk.release();
}
