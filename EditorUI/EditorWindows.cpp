// The editor windows' registry (see EditorWindows.h).
#include "EditorUI/EditorWindows.h"

#include "EditorWindow.h"
#include "OrlentisCore/ProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>

namespace orlentis::EditorWindows {
namespace {

// Kept in a function-local static, as the other hooks and the registry are, so it is built on
// first use whichever caller comes first. It stays empty until setOpener() fills it, and open()
// falls back to openWindow() while it is.
Opener& installedOpener()
{
    static Opener opener;
    return opener;
}

std::function<bool(const QString&)>& openCheck()
{
    static std::function<bool(const QString&)> check;
    return check;
}

ViewFactory& installedViewFactory()
{
    static ViewFactory factory;
    return factory;
}

std::function<EditorServices()>& servicesFactory()
{
    static std::function<EditorServices()> factory;
    return factory;
}

// The open windows by key; each lives until its close.
std::map<QString, QPointer<EditorWindow>>& registry()
{
    // A QPointer turns null when its window is deleted, so an entry can be present and yet hold
    // nothing. Readers test the pointer as well as the key.
    static std::map<QString, QPointer<EditorWindow>> windows;
    return windows;
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void openWindow(const QString& bundle)
{
    // Both signal handlers below keep this key by value, so the entry can still be erased if the
    // path resolves differently by then.
    const QString k = key(bundle);
    auto& windows = registry();
    if (auto found = windows.find(k); found != windows.end() && found->second) {
        bringToFront(found->second);
        return;
    }
    QScreen* screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen()
                                                   : QGuiApplication::primaryScreen();
    const QRect bounds = windowBounds(screen ? screen->availableGeometry() : QRect());
    const QSize initial = initialSize(bounds);

    auto* window = new EditorWindow(bundle, makeServices());
    // The window has no parent, so this attribute is what frees it once a close is accepted.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Inside the bounds on a small screen too (a laptop's at 1.5 ×).
    window->setMinimumSize(window->minimumSize().boundedTo(bounds.size()));
    // The centred default comes first, because saved geometry may be missing or fail to restore.
    // The final fit comes last, because a saved frame may belong to another screen or a larger
    // one.
    window->resize(initial);
    window->move(bounds.center() - QPoint(initial.width() / 2, initial.height() / 2));
    const QByteArray saved = QSettings().value(EditorWindow::geometryKey).toByteArray();
    if (!saved.isEmpty())
        window->restoreGeometry(saved);
    window->setGeometry(fittedFrame(bounds, window->geometry(), initial));

    windows[k] = window;
    // An accepted close drops the entry at once, ahead of the deletion, so opening the bundle
    // again in between makes a new window instead of raising the dying one.
    QObject::connect(window, &EditorWindow::closing, window, [k] { registry().erase(k); });
    // Also covers a window deleted without a close. Its own QPointer is already null here, while a
    // newer window under the same key is neither null nor equal to `window` and keeps its entry.
    // The captured pointer is only compared, never dereferenced.
    QObject::connect(window, &QObject::destroyed, [k, window] {
        auto found = registry().find(k);
        if (found != registry().end() && (!found->second || found->second == window))
            registry().erase(found);
        // The editor's pictures, decoders and sound were freed with it; once
        // its last background work has ended, their pages go back to the system.
        QTimer::singleShot(1000, qApp, [] { ProcessMemory::returnFreedMemory(); });
    });
    bringToFront(window);
}

} // namespace

void open(const QString& bundle)
{
    if (installedOpener())
        installedOpener()(standardized(bundle));
    else
        openWindow(standardized(bundle));
}

void setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

bool isOpen(const QString& bundle)
{
    // An installed check answers in place of this process's registry.
    if (openCheck())
        return openCheck()(standardized(bundle));
    return window(bundle) != nullptr;
}

void setOpenCheck(std::function<bool(const QString& bundle)> check)
{
    openCheck() = std::move(check);
}

QString standardized(const QString& bundle)
{
    return QDir::cleanPath(QFileInfo(bundle).absoluteFilePath());
}

QString key(const QString& bundle)
{
    const QString clean = standardized(bundle);
    // Resolves symbolic links, so two paths to one bundle share a window. The result is empty when
    // the path does not exist, and the cleaned absolute path then serves as key.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

void setViewFactory(ViewFactory factory)
{
    installedViewFactory() = std::move(factory);
}

const ViewFactory& viewFactory()
{
    return installedViewFactory();
}

void setServicesFactory(std::function<EditorServices()> factory)
{
    servicesFactory() = std::move(factory);
}

EditorServices makeServices()
{
    return servicesFactory() ? servicesFactory()() : EditorServices::standard();
}

QWidget* window(const QString& bundle)
{
    const auto found = registry().find(key(bundle));
    return found == registry().end() ? nullptr : found->second.data();
}

int windowCount()
{
    return int(std::count_if(
        registry().begin(), registry().end(), [](const auto& entry) { return !entry.second.isNull(); }));
}

bool closeAll()
{
    // Closing a window erases its entry from the registry, so the loop that closes runs over a
    // copy.
    QList<QPointer<EditorWindow>> open;
    for (const auto& [key, window] : registry()) {
        if (window)
            open.append(window);
    }
    bool closed = true;
    for (const QPointer<EditorWindow>& window : open) {
        // close() returns false when closeEvent() ignores the event to ask about unsaved changes.
        // The loop goes on, so one refusal does not keep the other windows open.
        if (window && !window->close())
            closed = false;
    }
    return closed;
}

std::vector<LostChanges> closeAllWithoutAsking()
{
    std::vector<LostChanges> lost;
    QList<std::pair<QString, QPointer<EditorWindow>>> open;
    for (const auto& [key, window] : registry()) {
        if (window)
            open.append({window->windowFilePath(), window});
    }
    for (const auto& [bundle, window] : open) {
        if (!window)
            continue;
        // A reason comes back only when the repeated save failed too, so bundles saved at the
        // second try are not listed.
        if (std::optional<FileError> reason = window->closeWithoutAsking())
            lost.push_back({bundle, std::move(*reason)});
    }
    return lost;
}

QRect windowBounds(const QRect& available)
{
    // Also the case when openWindow() found no screen and passed an empty rectangle.
    if (available.isEmpty())
        return QRect(0, 0, 1440, 900);
    // A 1920 × 1080 area at the origin gives 1872 × 1032 at (24, 24).
    return available.adjusted(24, 24, -24, -24);
}

QSize initialSize(const QRect& bounds)
{
    return {std::min(bounds.width(), 1440), std::min(bounds.height(), 900)};
}

// Settles the size first, at least `initial` but no larger than `bounds`, then moves the frame
// inside. With bounds of 1872 × 1032 at (24, 24) and an initial 1440 × 900, a frame of 1000 × 700
// at (1800, -50) becomes 1440 × 900 at (456, 24).
QRect fittedFrame(const QRect& bounds, const QRect& frame, const QSize& initial)
{
    const int w = std::min(bounds.width(), std::max(frame.width(), initial.width()));
    const int h = std::min(bounds.height(), std::max(frame.height(), initial.height()));
    // Adds the width to x() because QRect::right() lies one pixel short of the true edge.
    const int x = std::min(bounds.x() + bounds.width() - w, std::max(frame.x(), bounds.x()));
    const int y = std::min(bounds.y() + bounds.height() - h, std::max(frame.y(), bounds.y()));
    return QRect(x, y, w, h);
}

} // namespace orlentis::EditorWindows
