#include "OrlentisPlatform/TrayManagerWatcher.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/X11Connection.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

namespace orlentis {

TrayManagerWatcher::TrayManagerWatcher(QObject* parent)
    : QObject(parent)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QObject* native = QGuiApplication::platformNativeInterface();
    // The signal is the X11 plugin's own, not its interface's: it is found by name.
    if (native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
        m_watching = bool(connect(
            native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(handleTrayWindowChanged(QScreen*))));
    }
}

TrayManagerWatcher::~TrayManagerWatcher() = default;

QRect TrayManagerWatcher::managerPlace()
{
    if (DesktopSession::isWayland())
        return {};
    if (!m_x11)
        m_x11 = std::make_unique<X11Connection>();
    X11Connection* x11 = m_x11.get();
    if (!x11->answers())
        return {};
    const xcb_atom_t selection = x11->atom("_NET_SYSTEM_TRAY_S0", true);
    if (selection == XCB_ATOM_NONE)
        return {};
    xcb_connection_t* c = x11->get();
    const X11Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return {};
    const X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, owner->owner), nullptr));
    const X11Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, owner->owner, x11->root(), 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void TrayManagerWatcher::handleTrayWindowChanged(QScreen*)
{
    emit replaced();
}

} // namespace orlentis
