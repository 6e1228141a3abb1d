// Tells when another XEmbed tray takes over the desktop's system tray: the
// panel restarted, or another one (a theme switch often restarts it) now owns
// the _NET_SYSTEM_TRAY_S<n> selection. Qt's X11 platform sees it in the
// MANAGER message a new tray sends, and in the old tray's end, and docks the
// application's icon in the new tray by itself; what the icon looks like
// there is left to its owner. Nothing is told where Qt does not draw on X11.
// It also says where that tray is on screen, for its owner to look at.
#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QScreen;

namespace orlentis {

class X11Connection;

class TrayManagerWatcher : public QObject {
    Q_OBJECT

public:
    explicit TrayManagerWatcher(QObject* parent = nullptr);

    ~TrayManagerWatcher() override;

    // Whether this platform tells of new trays (Qt on X11).
    bool isWatching() const { return m_watching; }

    // Where the desktop's XEmbed tray is on screen: the window of the tray
    // manager, which holds the icons and is drawn in the panel's colour.
    // Empty without one, and off X11. One connection to the X server of our
    // own serves every question.
    QRect managerPlace();

signals:
    // A tray went away, or a new one took over.
    void replaced();

private slots:
    void handleTrayWindowChanged(QScreen* screen);

private:
    bool m_watching = false;
    std::unique_ptr<X11Connection> m_x11; // made on the first question
};

} // namespace orlentis
