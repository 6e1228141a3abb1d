#include "OrlentisApp.h"

#include "AppDelegate.h"
#include "AppShell.h"
#include "AppUpdates.h"
#include "CommandLine.h"
#include "MenuBarPanel.h"
#include "TerminationSignals.h"
#include "ToolCatalog.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/ProcessMemory.h"
#include "OrlentisPlatform/TrayManagerWatcher.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/AccessibleNames.h"
#include "OrlentisUI/Announcements.h"
#include "OrlentisUI/ScreenArea.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "RecorderUI/RecorderModel.h"
#include "RecordingTool/RecordScreenTool.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <utility>

namespace orlentis {
namespace {

OrlentisApp* g_app = nullptr;

// The panel's main-window and page commands, shared by the menus.
void addPageCommand(QMenu* menu, const QString& title, const SidebarItem& page, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, menu, [page] {
        if (OrlentisApp* app = OrlentisApp::instance())
            app->showPage(page);
        else
            AppNavigation::shared().post(page);
    });
}

// Calls `then` once, from the event loop, after the watched window's first
// paint, and goes away.
class FirstPaintWatcher : public QObject {
public:
    // `then` runs with `context` alive, or not at all.
    FirstPaintWatcher(QWidget* window, QObject* context, std::function<void()> then)
        : QObject(window)
        , m_context(context)
        , m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            // After this paint has been handled and shown.
            QTimer::singleShot(0, m_context ? m_context.data() : qApp, std::move(m_then));
            m_then = nullptr;
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_then;
};

} // namespace

MainWindow::MainWindow(const SidebarItem& initial, QAction* quit, QWidget* parent)
    : QMainWindow(parent)
    , m_shell(new AppShell({ToolCatalog::registry(), ToolCatalog::modules(), JobEngine::shared(),
                               AppNavigation::shared(), AppUpdates::shared()},
          initial))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orlentis"));
    // Within the free area of the screen it opens on: a laptop's 768 pixels
    // less a panel leave about 740, and a window taller than that would hide
    // its bottom (and the pages' buttons there) below the screen's edge.
    const QSize area = contentArea(this);
    setMinimumSize(QSize(900, 600).boundedTo(area));
    resize(QSize(1180, 760).boundedTo(area));
    // Closing discards the window's state; reopening starts afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_shell);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Orlentis"));
    addPageCommand(menu, tr("About Orlentis"), SidebarItem::about());
    QAction* check = menu->addAction(tr("Check for Updates…"));
    AppUpdates& updates = AppUpdates::shared();
    check->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &AppUpdates::canCheckForUpdatesChanged, check,
        [check, &updates] { check->setEnabled(updates.canCheckForUpdates()); });
    connect(check, &QAction::triggered, &updates, &AppUpdates::checkForUpdates);
    menu->addSeparator();
    addPageCommand(menu, tr("Settings…"), SidebarItem::settings(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    if (quit) {
        menu->addSeparator();
        menu->addAction(quit);
    }
}

OrlentisApp::OrlentisApp(QObject* parent)
    : QObject(parent)
{
    g_app = this;
    // Large buffers go back to the system when freed, so that closed editor
    // windows do not leave their pictures' memory behind.
    ProcessMemory::configure();
    // Return presses the focused button in every window, as Space does, and
    // every button shows the focus alike; a screen reader names a button
    // that shows only a symbol by its tooltip.
    installReturnPressesButtons(QCoreApplication::instance());
    if (auto* widgets = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        installFocusStyle(widgets);
        installNamesFromToolTips(widgets);
        // A job that ends while the user is elsewhere is heard.
        announceFinishedJobs(JobEngine::shared(), this);
    }

    // One command and one shortcut for every window: a window-wide shortcut
    // of an action that each window holds works in whichever of them is
    // active, and never twice.
    m_quitAction = new QAction(tr("Exit"), this);
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_quitAction, &QAction::triggered, this, &OrlentisApp::requestQuit);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, &OrlentisApp::offerQuitShortcut);
}

void OrlentisApp::offerQuitShortcut(QWindow* focused)
{
    if (!focused)
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowHandle() == focused && window->windowType() == Qt::Window
            && !window->actions().contains(m_quitAction))
            window->addAction(m_quitAction);
    }
}

OrlentisApp::~OrlentisApp()
{
    if (g_app == this)
        g_app = nullptr;
    delete m_window;
    delete m_panel;
}

OrlentisApp* OrlentisApp::instance()
{
    return g_app;
}

void OrlentisApp::start(const CommandLine& commandLine, const QString& workingDirectory)
{
    m_firstPage = AppShellModel::initialSelection(commandLine);
    qApp->setQuitOnLastWindowClosed(false);
    // The recorder acts on its own switches in its launch hook.
    if (auto* recorder = dynamic_cast<RecordScreenTool*>(ToolCatalog::module(RecordScreenTool::staticManifest().id))) {
        recorder->setLaunchArguments(commandLine.recorder, workingDirectory);
        // Why the shortcut could not record is told on the recorder's page.
        recorder->setPageOpener([] {
            if (OrlentisApp* app = OrlentisApp::instance())
                app->showPage(SidebarItem::tool(RecordScreenTool::staticManifest().id));
        });
    }
    AppDelegate::finishLaunching();
    // "--edit PATH" and "--library" open only what they ask for: the
    // recorder's launch hook opens it.
    const bool recorderWindowsOnly = commandLine.recorder.edit || commandLine.recorder.library;
    if (recorderWindowsOnly) {
        QTimer::singleShot(0, this, &OrlentisApp::startServices);
    } else {
        showMainWindow();
        // The tray, the tools' launch hooks and the update check wait until
        // the main window has been drawn once, so that it appears sooner; a
        // window that is not drawn (no display to show it) holds them back
        // a second.
        new FirstPaintWatcher(m_window, this, [this] { startServices(); });
    }
    QTimer::singleShot(1000, this, &OrlentisApp::startServices);
    // The files of this launch go to the tools once their launch hooks have
    // run (the recorder's repairs an unfinished recording before it opens).
    m_launchFiles = commandLine.existingFiles(workingDirectory);
}

void OrlentisApp::startServices()
{
    if (m_servicesStarted)
        return;
    m_servicesStarted = true;
    setUpTray();
    AppDelegate::startServices();
    AppDelegate::offerOpenedFiles(ToolCatalog::modules(), std::exchange(m_launchFiles, {}));
}

void OrlentisApp::handleLaunch(const QStringList& arguments, const QString& workingDirectory)
{
    CommandLine launch;
    try {
        launch = CommandLine::parse(arguments, ToolCatalog::toolIDs());
    } catch (const UsageError& error) {
        // The launching process refuses such a line before it hands it over:
        // only a sender other than `orlentis` gets here. It is brought back
        // to a plain launch, which shows the window.
        qWarning("a handed-over launch was refused: %s", qPrintable(error.message()));
    }
    // "--library" and "--edit PATH" open the recorder's windows instead of the
    // main one; "--toggle-recording" starts or stops a recording without one.
    const LaunchAutomation::Arguments& asked = launch.recorder;
    const bool recorderWindows = asked.library || asked.edit || asked.toggleRecording;
    // Every launch but the plain toggle shows a window of ours: a recording
    // under way pauses before one shows.
    const QStringList files = launch.existingFiles(workingDirectory);
    if (!asked.toggleRecording || asked.library || asked.edit || launch.settings || launch.openTool || !files.isEmpty())
        pauseRecordingForWindow();
    if (recorderWindows) {
        if (auto* recorder = dynamic_cast<RecordScreenTool*>(ToolCatalog::module(RecordScreenTool::staticManifest().id)))
            recorder->handleForwardedLaunch(asked, workingDirectory);
    }
    if (launch.settings)
        showPage(SidebarItem::settings());
    else if (launch.openTool)
        showPage(SidebarItem::tool(*launch.openTool));
    // Launching again brings the window back, also without a tray; so do
    // files that no tool takes (only recordings are opened from outside): a
    // launch never ends with nothing to see.
    const bool filesTaken = AppDelegate::offerOpenedFiles(ToolCatalog::modules(), files);
    if (!launch.settings && !launch.openTool && !recorderWindows && !filesTaken)
        showMainWindow();
}

void OrlentisApp::pauseRecordingForWindow()
{
    if (auto* recorder = dynamic_cast<RecordScreenTool*>(ToolCatalog::module(RecordScreenTool::staticManifest().id)))
        recorder->model().pauseForOwnWindow();
}

MainWindow* OrlentisApp::showMainWindow()
{
    // Also from the tray's menu and panel: the recording never shows the window.
    pauseRecordingForWindow();
    if (!m_window) {
        m_window = new MainWindow(m_firstPage, m_quitAction);
        // For the start-up benchmark: says when the first window has been
        // drawn, and ends.
        if (qEnvironmentVariableIsSet("ORLENTIS_EXIT_AFTER_FIRST_PAINT")) {
            new FirstPaintWatcher(m_window, nullptr, [] {
                std::fputs("first paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
    }
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

void OrlentisApp::showPage(const SidebarItem& page)
{
    AppNavigation::shared().post(page);
    showMainWindow();
}

MenuBarPanel* OrlentisApp::panel()
{
    if (!m_panel) {
        MenuBarPanelModel::Actions actions;
        actions.showMainWindow = [this] { showMainWindow(); };
        actions.dismiss = [this] {
            if (m_panel)
                m_panel->hide();
        };
        actions.reveal = [](const QStringList& files) { revealInFileManager(files); };
        actions.quit = [this] { requestQuit(); };
        m_panel = new MenuBarPanel(ToolCatalog::registry(), JobEngine::shared(), AppNavigation::shared(), actions);
        m_panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        m_panel->setObjectName(QStringLiteral("menuBarPanel"));
    }
    return m_panel;
}

void OrlentisApp::togglePanel()
{
    MenuBarPanel* shown = panel();
    if (shown->isVisible()) {
        shown->hide();
        return;
    }
    // The click on the icon that closed the open panel arrives here after it.
    if (shown->closedJustNow())
        return;
    shown->adjustSize();
    const QPoint pointer = QCursor::pos();
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    const QPoint at = icon.isValid() ? icon.center() : pointer;
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(at, shown->size());
    shown->move(MenuBarPanel::placement(shown->size(), icon, pointer, area));
    shown->show();
    shown->activateWindow();
}

void OrlentisApp::setUpTray()
{
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(MenuBarPanel::trayIcon());
    m_tray->setToolTip(QStringLiteral("Orlentis"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick)
            togglePanel();
    });
    // Some trays only offer a menu: the same ways in, as menu items.
    auto* menu = new QMenu;
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(tr("Show Panel"), this, &OrlentisApp::togglePanel);
    addPageCommand(menu, tr("Open"), SidebarItem::home());
    addPageCommand(menu, tr("Settings"), SidebarItem::settings());
    menu->addSeparator();
    menu->addAction(m_quitAction);
    m_tray->setContextMenu(menu);
    m_tray->show();
    // A new tray (the panel restarted, another look) may sit on another colour.
    m_trayWatcher = new TrayManagerWatcher(m_tray);
    connect(m_trayWatcher, &TrayManagerWatcher::replaced, this, &OrlentisApp::followTrayPanelSoon);
    followTrayPanelSoon();
}

void OrlentisApp::followTrayPanelSoon()
{
    // An XEmbed tray says where the icon is once it has embedded it; trays
    // that never say (StatusNotifierItem hosts) keep the icon that shows on
    // any panel.
    if (m_trayFollow)
        m_trayFollow->deleteLater();
    QTimer* follow = m_trayFollow = new QTimer(m_tray);
    follow->setInterval(250);
    // Until the colour holds still: a tray that has just taken over may not
    // have drawn its panel yet.
    connect(follow, &QTimer::timeout, this, [this, follow, attempts = 0, last = std::optional<QColor>()]() mutable {
        const std::optional<QColor> colour = followTrayPanel();
        if ((colour && colour == last) || ++attempts >= 40)
            follow->deleteLater();
        last = colour;
    });
    follow->start();
}

std::optional<QColor> OrlentisApp::followTrayPanel()
{
    // Qt says where the icon itself is only for some trays.
    QRect place = m_tray ? m_tray->geometry() : QRect();
    if (!place.isValid() && m_trayWatcher)
        place = m_trayWatcher->managerPlace();
    if (!place.isValid())
        return std::nullopt;
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!screen)
        return std::nullopt;
    const QRect local = place.translated(-screen->geometry().topLeft());
    const QImage area = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
    if (area.isNull())
        return std::nullopt;
    const std::optional<QColor> colour = MenuBarPanel::panelColour(area);
    m_tray->setIcon(MenuBarPanel::trayIcon(colour));
    return colour.value_or(QColor());
}

void OrlentisApp::requestQuit()
{
    if (m_quitting)
        return;
    JobEngine& engine = JobEngine::shared();
    const QuitGuard::BusyState busy = QuitGuard::busyState(engine, ToolCatalog::modules());
    if (QuitGuard::needsConfirmation(busy)) {
        if (m_panel)
            m_panel->hide();
        const bool confirmed = m_confirmQuit ? m_confirmQuit(busy) : [&] {
            QMessageBox question(QMessageBox::Warning, tr("Quit Orlentis?"), tr("Quit Orlentis?"),
                QMessageBox::Cancel, quitQuestionParent());
            question.setInformativeText(QuitGuard::explanation(busy));
            QPushButton* quit = question.addButton(tr("Quit"), QMessageBox::DestructiveRole);
            question.setDefaultButton(QMessageBox::Cancel);
            question.exec();
            return question.clickedButton() == quit;
        }();
        // The question may have been answered after a signal began the quit.
        if (!confirmed || m_quitting)
            return;
    }
    // An editor whose last changes could not be saved stays open and asks
    // about them; quitting stops here.
    if (!RecordScreenTool::closeEditorWindows())
        return;
    finishWorkAndQuit();
}

QWidget* OrlentisApp::quitQuestionParent() const
{
    // The question goes over the window the user is in (an editor, the
    // recordings): over the main window it would bring that one forward.
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && (active->windowType() == Qt::Window || active->windowType() == Qt::Dialog))
        return active;
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}

void OrlentisApp::quitOnSignal()
{
    if (m_quitting)
        return;
    // No one is there to answer a question (a logout, a shutdown): an
    // editor's changes whose save failed are tried once more, and those that
    // are still lost are named where the session's log keeps them.
    for (const EditorWindows::LostChanges& lost : RecordScreenTool::closeEditorWindowsWithoutAsking()) {
        QString line = QStringLiteral("orlentis: the last changes to \u201C%1\u201D are lost: %2")
                           .arg(QDir::toNativeSeparators(lost.bundle), lost.reason.message());
        if (!lost.reason.details().isEmpty())
            line += QStringLiteral(" (%1)").arg(lost.reason.details().simplified());
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
    std::fflush(stderr);
    finishWorkAndQuit();
}

void OrlentisApp::quitOnTerminationSignals()
{
    if (m_signals)
        return;
    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::received, this, &OrlentisApp::quitOnSignal);
}

MainTask OrlentisApp::finishWorkAndQuit()
{
    m_quitting = true;
    if (m_panel)
        m_panel->hide();
    // The recording is stopped and finished as Stop does before anything
    // else ends; a finish that never comes leaves the bundle to the next
    // launch's recovery rather than keeping the application alive.
    if (auto* recorder = dynamic_cast<RecordScreenTool*>(ToolCatalog::module(RecordScreenTool::staticManifest().id))) {
        const QFuture<void> ending = recorder->endRecordingForQuit().future();
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (!ending.isFinished() && !deadline.hasExpired())
            co_await sleepFor(this, 50);
    }
    // Cancelled jobs remove their temporary files before the process ends.
    QuitGuard::cancelAndWait(JobEngine::shared(), 10000);
    if (m_quit) {
        m_quit();
        co_return;
    }
    // Not qApp->quit(): that asks every window to close first and gives the
    // whole quit up when one refuses (an editor asking about changes it
    // could not save refuses, and asks again), which left a logout waiting
    // for a second signal. The quit was decided: the windows close (and
    // keep their places), then the event loops end whatever they say.
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

} // namespace orlentis
