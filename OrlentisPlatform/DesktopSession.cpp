/*
 * Answers questions about the running desktop from environment variables, the Qt platform name,
 * the session bus and the X server. The rules for session type and minimising take their inputs as
 * arguments; the overloads without arguments read the environment and pass it on. No result is
 * kept here between calls, and the functions that ask the portal or the compositor block the
 * calling thread until they answer or fail.
 */
#include "OrlentisPlatform/DesktopSession.h"

#include "OrlentisPlatform/PortalRequest.h"
#include "OrlentisPlatform/X11Connection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <wayland-client.h>
#include <qpa/qplatformnativeinterface.h>

namespace orlentis::DesktopSession {

// A session type of "wayland" settles it alone. Otherwise both other signs are needed: with type
// "tty" and a display set, platform "wayland-egl" gives true and "xcb" gives false.
bool isWayland(const QString& sessionType, bool hasWaylandDisplay, const QString& qtPlatform)
{
    if (sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return true;
    return hasWaylandDisplay && qtPlatform.startsWith(QLatin1String("wayland"));
}

bool isWayland()
{
    // The platform name is asked for only when a QGuiApplication exists. Under a plain
    // QCoreApplication it stays empty, so the session type alone decides.
    const QString platform = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::platformName() : QString();
    return isWayland(qEnvironmentVariable("XDG_SESSION_TYPE"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), platform);
}

bool minimisesWindows(const QString& currentDesktop, bool tilingSocket)
{
    if (tilingSocket)
        return false;
    const QStringList tiling {QStringLiteral("sway"), QStringLiteral("i3"), QStringLiteral("river"),
        QStringLiteral("Hyprland"), QStringLiteral("niri"), QStringLiteral("dwl")};
    // The variable may hold several names: "sway:wlroots" gives false through its first entry,
    // while an empty value leaves nothing to match and gives true.
    for (const QString& desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (tiling.contains(desktop.trimmed(), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool minimisesWindows()
{
    bool tilingSocket = false;
    for (const char* name : {"SWAYSOCK", "I3SOCK", "HYPRLAND_INSTANCE_SIGNATURE", "NIRI_SOCKET"})
        tilingSocket = tilingSocket || !qEnvironmentVariableIsEmpty(name);
    return minimisesWindows(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), tilingSocket);
}

std::optional<uint32_t> portalVersion(const QString& interface)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, QStringLiteral("version")});
    const QDBusMessage reply = bus.call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // Properties.Get wraps its value in a variant, hence the two unwrapping steps. A value that
    // does not convert clears ok and ends as nullopt, like version 0.
    const uint32_t version = reply.arguments().at(0).value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok || version == 0)
        return std::nullopt;
    return version;
}

bool isWaylandClient()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void waitForDesktop()
{
    if (!isWaylandClient())
        return;
    if (auto* display = static_cast<wl_display*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))))
        wl_display_roundtrip(display);
}

bool hasCompositor()
{
    // This asks about the process's own platform, not the session: an xcb client inside a Wayland
    // session goes on to the selection check.
    if (isWaylandClient())
        return true;
    // A compositing manager owns the _NET_WM_CM_S<screen> selection (EWMH).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    try {
        const std::shared_ptr<X11Connection> x = X11Connection::open();
        const xcb_atom_t selection = x->atom("_NET_WM_CM_S0");
        X11Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x->get(), xcb_get_selection_owner(x->get(), selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    } catch (const std::exception&) {
        return false; // no X server: nothing composites
    }
}

} // namespace orlentis::DesktopSession
