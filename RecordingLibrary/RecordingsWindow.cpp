/*
 * Keeps at most one library window reachable through a process-wide guarded pointer, building it
 * on demand and reusing it while it lives. A new window makes its library and view, then open()
 * starts the first listing before passing on any selection. The in-use check is also process-wide,
 * so it outlasts each window.
 */
#include "RecordingLibrary/RecordingsWindow.h"

#include "RecordingsView.h"

#include "OrlentisUI/AccessibleNames.h"
#include "OrlentisUI/ScreenArea.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace orlentis {
namespace {

// The QPointer turns null by itself when the window is destroyed, so WA_DeleteOnClose leaves no
// dangling pointer here.
QPointer<RecordingsWindow>& slot()
{
    static QPointer<RecordingsWindow> window;
    return window;
}

RecordingLibrary::InUseCheck& inUseCheck()
{
    static RecordingLibrary::InUseCheck check;
    return check;
}

constexpr auto geometryKey = "RecordingsLibrary/geometry";

} // namespace

RecordingsWindow::RecordingsWindow(const QString& directory)
    : QWidget(nullptr, Qt::Window)
    , m_library(new RecordingLibrary(directory, RecordingInspections::system(), this))
    , m_view(new RecordingsView(m_library, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleRole(this, QAccessible::Window);
    setWindowTitle(tr("Recordings"));
    // Bounded in each dimension separately: an area of 480 × 800 gives a minimum of 480 × 360.
    setMinimumSize(QSize(520, 360).boundedTo(contentArea(this)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Hands over the static lookup, not the check installed now, so one installed later also
    // applies to this window.
    m_library->setInUseCheck(&RecordingsWindow::whyInUse);
    auto* closeWindow = new QAction(tr("Close"), this);
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);
    // Centred at 900 × 620 the first time (less on a small screen), then
    // where the user left it.
    if (!restoreGeometry(QSettings().value(QLatin1String(geometryKey)).toByteArray()))
        placeInScreenArea(this, QSize(900, 620));
}

RecordingsWindow* RecordingsWindow::open(const QString& directory, const QString& selectBundle)
{
    QPointer<RecordingsWindow>& window = slot();
    if (!window) {
        window = new RecordingsWindow(directory);
        window->m_library->reload();
    }
    if (!selectBundle.isEmpty())
        window->m_view->select(selectBundle);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

RecordingsWindow* RecordingsWindow::current()
{
    return slot();
}

void RecordingsWindow::setInUseCheck(RecordingLibrary::InUseCheck check)
{
    inUseCheck() = std::move(check);
}

std::optional<QString> RecordingsWindow::whyInUse(const QString& bundle)
{
    // Calling an empty std::function would throw; with no check installed, no bundle counts as in
    // use.
    return inUseCheck() ? inUseCheck()(bundle) : std::nullopt;
}

void RecordingsWindow::closeEvent(QCloseEvent* event)
{
    // Stored under the key the constructor restores from.
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
    QWidget::closeEvent(event);
}

} // namespace orlentis
