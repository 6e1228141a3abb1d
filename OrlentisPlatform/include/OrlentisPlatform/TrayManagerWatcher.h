// Tells when another XEmbed tray takes over the desktop's system tray: the
// panel restarted, or another one (a theme switch often restarts it) now owns
// the _NET_SYSTEM_TRAY_S<n> selection. Qt's X11 platform sees it in the
// MANAGER message a new tray sends, and in the old tray's end, and docks the
// application's icon in the new tray by itself; what the icon looks like
// there is left to its owner. Nothing is told where Qt does not draw on X11.
#pragma once

#include <QObject>

class QScreen;

namespace orlentis {

class TrayManagerWatcher : public QObject {
    Q_OBJECT

public:
    explicit TrayManagerWatcher(QObject* parent = nullptr);

    // Whether this platform tells of new trays (Qt on X11).
    bool isWatching() const { return m_watching; }

signals:
    // A tray went away, or a new one took over.
    void replaced();

private slots:
    void handleTrayWindowChanged(QScreen* screen);

private:
    bool m_watching = false;
};

} // namespace orlentis
