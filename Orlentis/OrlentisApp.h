// The application: the main window (created on demand, closed freely), the
// tray icon with its panel, the menu commands, forwarded launches and a
// quit that asks first while work is running.
#pragma once

#include "Navigation.h"
#include "QuitGuard.h"
#include "OrlentisCore/MainTask.h"

#include <QColor>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class QAction;
class QSystemTrayIcon;
class QWindow;

namespace orlentis {

class AppShell;
struct CommandLine;
class TrayManagerWatcher;
class MenuBarPanel;
class TerminationSignals;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `quit`: the application's Exit command, put in the window's menu.
    explicit MainWindow(const SidebarItem& initial, QAction* quit = nullptr, QWidget* parent = nullptr);
    AppShell* shell() const { return m_shell; }

private:
    AppShell* m_shell;
};

class OrlentisApp : public QObject {
    Q_OBJECT

public:
    explicit OrlentisApp(QObject* parent = nullptr);
    ~OrlentisApp() override;

    // The one application object of the process (the last one created).
    static OrlentisApp* instance();

    // Runs the launch sequence, puts the tray icon up and acts on the command line.
    void start(const CommandLine& commandLine, const QString& workingDirectory);
    // A later launch's command line, forwarded by the single-instance socket
    // (that launch has checked it already).
    void handleLaunch(const QStringList& arguments, const QString& workingDirectory);

    // Opens (or brings forward) the main window.
    MainWindow* showMainWindow();
    // Stores a request for `page`, then opens the main window, which takes it.
    void showPage(const SidebarItem& page);
    MainWindow* mainWindow() const { return m_window; }

    void togglePanel();
    MenuBarPanel* panel();
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // Asks first while jobs run or a tool is busy; quitting stops and saves
    // the recording, then cancels the jobs, before the application ends.
    void requestQuit();
    // "Exit" with Ctrl+Q, which runs requestQuit(): in the main window's
    // menu and the tray's, and the shortcut of every window of the
    // application (an editor, the recordings), given to each as it becomes
    // the active one.
    QAction* quitAction() const { return m_quitAction; }
    // SIGTERM or SIGINT: quits as a confirmed request does, without asking.
    // Changes an editor could not save are saved once more; those that are
    // still lost are named on standard error.
    void quitOnSignal();
    // From now on SIGTERM and SIGINT quit through quitOnSignal(); a second
    // one of the same kind ends the process at once.
    void quitOnTerminationSignals();
    // The question before quitting (a dialog by default) and the final step
    // (ending the event loop by default); tests replace them.
    void setQuitConfirmation(std::function<bool(const QuitGuard::BusyState&)> confirm) { m_confirmQuit = std::move(confirm); }
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }
    // The window the question is asked over: the one of ours the user is in
    // (an editor, the recordings), else the main window while it is shown,
    // else none.
    QWidget* quitQuestionParent() const;

private:
    // A window of ours is about to show: a recording under way pauses first.
    void pauseRecordingForWindow();
    void setUpTray();
    // Redraws the tray icon for the colour of the desktop panel it sits on,
    // once the tray has placed it, and returns that colour (invalid for a
    // panel of no one colour); none while it has not.
    std::optional<QColor> followTrayPanel();
    // Follows the panel's colour for a while: at the start, and again each
    // time another tray takes over.
    void followTrayPanelSoon();
    // What waits for the first picture: the tray and AppDelegate::startServices().
    void startServices();
    // Ends the recording and the jobs, then the application.
    MainTask finishWorkAndQuit();
    // Gives the window shown by `focused` the quit shortcut, when it is an
    // ordinary window of ours (not a popup, a dialog or a tool window).
    void offerQuitShortcut(QWindow* focused);

    SidebarItem m_firstPage = SidebarItem::home();
    QPointer<MainWindow> m_window;
    QPointer<MenuBarPanel> m_panel;
    QSystemTrayIcon* m_tray = nullptr;
    QAction* m_quitAction = nullptr;
    bool m_quitting = false;
    TerminationSignals* m_signals = nullptr;
    bool m_servicesStarted = false;
    QStringList m_launchFiles; // offered once the services have started
    QPointer<QTimer> m_trayFollow; // while the tray's colour is followed
    QPointer<TrayManagerWatcher> m_trayWatcher; // a child of the tray icon
    std::function<bool(const QuitGuard::BusyState&)> m_confirmQuit;
    std::function<void()> m_quit;
};

} // namespace orlentis
