/*
 * Calls a desktop portal method over the session bus and passes the eventual answer to a callback.
 * A portal answers in two steps: the method reply names a request object, and a Response signal
 * from that object carries the result. Each call therefore gets its own heap object, which listens
 * for the signal before sending and moves its subscription if the reply names another path. The
 * signal, an error reply and a missing bus all end in complete(), which reports once and schedules
 * the object's deletion.
 */
#include "OrlentisPlatform/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QCoreApplication>
#include <atomic>

namespace orlentis {

const QString PortalRequest::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequest::path = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The process ID separates running instances and the atomic counter separates calls, also across
// threads. The first token of process 4321 is "orlentis4321_1".
QString nextToken()
{
    static std::atomic<int> counter {0};
    return QStringLiteral("orlentis%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace

PortalRequest::PortalRequest(Done done)
    : m_done(std::move(done))
{
}

void PortalRequest::call(const QString& interface, const QString& method, const QList<QVariant>& arguments, QVariantMap options,
    Done done)
{
    auto* request = new PortalRequest(std::move(done));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Here the callback runs before call() returns, so callers must be ready for an immediate
        // answer.
        request->complete(2, {}, QStringLiteral("No session bus: %1").arg(bus.lastError().message()));
        return;
    }
    const QString token = nextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // The portal's request path: our unique name without its colon, dots made underscores.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Subscribing must come before sending, or a quick Response could be missed. For the bus name
    // ":1.42" the path ends in "/request/1_42/" and the token.
    request->subscribe(path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    QList<QVariant> all = arguments;
    all.append(options);
    message.setArguments(all);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            request->complete(2, {}, reply.error().name() + QStringLiteral(": ") + reply.error().message());
            return;
        }
        // Portals older than the handle_token convention answer elsewhere.
        const QString answeredAt = reply.value().path();
        // The Response may have been handled before this reply; subscribing again would then serve
        // a finished request.
        if (!request->m_completed && answeredAt != request->m_requestPath) {
            request->unsubscribe();
            request->subscribe(answeredAt);
        }
    });
}

void PortalRequest::subscribe(const QString& requestPath)
{
    // The path is remembered because unsubscribe must name exactly the same one.
    m_requestPath = requestPath;
    QDBusConnection::sessionBus().connect(service, m_requestPath, requestInterface, QStringLiteral("Response"), this,
        SLOT(handleResponse(QDBusMessage)));
}

void PortalRequest::unsubscribe()
{
    QDBusConnection::sessionBus().disconnect(service, m_requestPath, requestInterface, QStringLiteral("Response"), this,
        SLOT(handleResponse(QDBusMessage)));
}

void PortalRequest::handleResponse(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        complete(2, {}, QStringLiteral("The portal's answer had no results."));
        return;
    }
    const uint32_t response = arguments.at(0).toUInt();
    QVariantMap results;
    const QVariant second = arguments.at(1);
    // A map nested in a D-Bus message usually arrives still packed as QDBusArgument and must be
    // unpacked; an ordinary map is read directly.
    if (second.canConvert<QDBusArgument>())
        results = qdbus_cast<QVariantMap>(second.value<QDBusArgument>());
    else
        results = second.toMap();
    complete(response, results, {});
}

void PortalRequest::complete(uint32_t response, const QVariantMap& results, const QString& error)
{
    // The first outcome wins, so an error reply and a signal cannot both reach the callback.
    if (m_completed)
        return;
    m_completed = true;
    unsubscribe();
    // Deletion is deferred because this runs inside a slot or handler of the same object, and
    // m_done is still needed below.
    deleteLater();
    if (m_done)
        m_done(response, results, error);
}

} // namespace orlentis
