/*
 * Registers global shortcuts through the desktop portal and runs their actions when the portal
 * reports them. Each shortcut gets a session of its own: add() stores the entry, asks for a
 * session and, once that is answered, binds the shortcut in it. Activated signals for all sessions
 * arrive at one slot, which finds the entry by session path and shortcut name. The steps are
 * asynchronous, so an entry may be removed while an answer is still on its way.
 */
#include "PortalShortcuts.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/PortalRequest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusObjectPath>
#include <QPointer>

namespace orlentis {

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of BindShortcuts' a(sa{sv}).
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

// The order of the fields and the enclosing structure form the D-Bus signature (sa{sv}); the
// reading operator below must use the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const BoundShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BoundShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Binding and activation both build the name here, so the two always compare equal for the same
// number: 7 gives "orlentis-7".
QString shortcutID(uint32_t id)
{
    return QStringLiteral("orlentis-%1").arg(id);
}

// An empty path means no session has been answered yet, so there is nothing to close. The call's
// reply is not awaited.
void closeSession(const QString& session)
{
    if (!session.isEmpty())
        QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            PortalRequest::service, session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

} // namespace

} // namespace orlentis

// Qt requires this declaration outside any namespace, which is why the namespace is closed above
// and opened again below.
Q_DECLARE_METATYPE(orlentis::BoundShortcut)

namespace orlentis {

PortalShortcuts::PortalShortcuts(QObject* parent)
    : QObject(parent)
{
    // Both the structure and its list must be registered before BindShortcuts is called, or Qt
    // cannot marshal the shortcut list.
    qDBusRegisterMetaType<BoundShortcut>();
    qDBusRegisterMetaType<QList<BoundShortcut>>();
    QDBusConnection::sessionBus().connect(PortalRequest::service, PortalRequest::path, shortcutsInterface,
        QStringLiteral("Activated"), this, SLOT(handleActivated(QDBusMessage)));
}

// The application object owns the instance, and the QPointer turns null when that is destroyed.
// Without an application the result is null, so callers must check it.
PortalShortcuts* PortalShortcuts::instance()
{
    static QPointer<PortalShortcuts> shortcuts;
    if (!shortcuts && QCoreApplication::instance())
        shortcuts = new PortalShortcuts(QCoreApplication::instance());
    return shortcuts;
}

bool PortalShortcuts::isOffered()
{
    return DesktopSession::portalVersion(shortcutsInterface).has_value();
}

// Writes the combination in the portal's own notation: shift and command with the display text
// "Shift+Super+2" give "SHIFT+LOGO+2". Modifiers come from the mask, and only the key is taken
// from the text.
QString PortalShortcuts::trigger(const GlobalHotKey::Shortcut& shortcut)
{
    QStringList parts;
    if (shortcut.modifiers & GlobalHotKey::control)
        parts << QStringLiteral("CTRL");
    if (shortcut.modifiers & GlobalHotKey::option)
        parts << QStringLiteral("ALT");
    if (shortcut.modifiers & GlobalHotKey::shift)
        parts << QStringLiteral("SHIFT");
    if (shortcut.modifiers & GlobalHotKey::command)
        parts << QStringLiteral("LOGO");
    // The key is the last part of the shown combination ("Shift+Super+2").
    parts << shortcut.display.section(QLatin1Char('+'), -1).toLower();
    return parts.join(QLatin1Char('+'));
}

void PortalShortcuts::add(uint32_t id, const GlobalHotKey::Shortcut& shortcut, std::function<void()> action, const QString& description)
{
    // Stored with an empty session before anything is sent, so remove() can withdraw the shortcut
    // while the portal is still deciding.
    m_entries.insert(id, Entry {QString(), std::move(action)});
    QPointer<PortalShortcuts> self(this);
    const QVariantMap options {{QStringLiteral("session_handle_token"), QStringLiteral("orlentis_shortcut%1").arg(id)}};
    PortalRequest::call(shortcutsInterface, QStringLiteral("CreateSession"), {}, options,
        [self, id, shortcut, description](uint32_t response, const QVariantMap& results, const QString& error) {
            const QString session = results.value(QStringLiteral("session_handle")).toString();
            // remove() had no session path to close at that time, so a session that arrives late
            // is closed here instead of being left open.
            if (!self || !self->m_entries.contains(id)) {
                closeSession(session); // unregistered meanwhile
                return;
            }
            // After a refusal the entry stays with its empty session, so a later remove() just
            // erases it.
            if (response != 0 || !error.isEmpty() || session.isEmpty()) {
                qWarning().noquote() << "The desktop refused a global shortcut:" << (error.isEmpty() ? QString::number(response) : error);
                return;
            }
            // The path is saved before binding, so that an activation arriving right after the
            // bind finds its entry.
            self->m_entries[id].session = session;
            const QList<BoundShortcut> shortcuts {{shortcutID(id),
                {{QStringLiteral("description"), description.isEmpty() ? shortcut.display : description},
                    {QStringLiteral("preferred_trigger"), trigger(shortcut)}}}};
            PortalRequest::call(shortcutsInterface, QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString()}, {},
                [](uint32_t response, const QVariantMap&, const QString& error) {
                    if (response != 0 || !error.isEmpty())
                        qWarning().noquote() << "The desktop did not bind a global shortcut:"
                                             << (error.isEmpty() ? QString::number(response) : error);
                });
        });
}

// Closing the session also releases the shortcut bound in it. An unknown id is ignored, so
// removing twice does no harm.
void PortalShortcuts::remove(uint32_t id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    closeSession(it->session);
    m_entries.erase(it);
}

void PortalShortcuts::handleActivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    const QString shortcut = arguments.at(1).toString();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // Both the session and the name must match, as the signal connection covers every session
        // the portal reports to this application.
        if (it->session == session && shortcut == shortcutID(it.key()) && it->action) {
            // The copy keeps the function alive if the action removes its own entry. That would
            // also invalidate `it`, so the loop returns straight after the call.
            const auto action = it->action; // it may unregister itself
            action();
            return;
        }
    }
}

} // namespace orlentis
