#include "OrlentisPlatform/DesktopSession.h"

#include "OrlentisPlatform/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>

namespace orlentis::DesktopSession {

bool isWayland(const QString& sessionType, bool hasWaylandDisplay, const QString& qtPlatform)
{
    if (sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return true;
    return hasWaylandDisplay && qtPlatform.startsWith(QLatin1String("wayland"));
}

bool isWayland()
{
    const QString platform = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::platformName() : QString();
    return isWayland(qEnvironmentVariable("XDG_SESSION_TYPE"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), platform);
}

bool minimisesWindows(const QString& currentDesktop)
{
    const QStringList tiling {QStringLiteral("sway"), QStringLiteral("i3"), QStringLiteral("river"),
        QStringLiteral("Hyprland"), QStringLiteral("niri"), QStringLiteral("dwl")};
    for (const QString& desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (tiling.contains(desktop.trimmed(), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool minimisesWindows()
{
    return minimisesWindows(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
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
    const uint32_t version = reply.arguments().at(0).value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok || version == 0)
        return std::nullopt;
    return version;
}

} // namespace orlentis::DesktopSession
