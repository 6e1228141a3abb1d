/*
 * Negotiates a screen share with the desktop portal over D-Bus and hands back a session that owns
 * the PipeWire socket. open() first checks what the portal offers, then sends CreateSession,
 * SelectSources, Start and OpenPipeWireRemote in that order. Failures on the way end the caller's
 * future with an exception. The session handle belongs to the opening until the last step and to
 * the session object afterwards, so a failed opening closes what it had begun. Restore tokens are
 * kept in QSettings per source type, and a later open can pass one back.
 */
#include "RecorderKit/wayland/ScreenCastPortal.h"

#include "OrlentisCore/Cancellation.h"
#include "OrlentisPlatform/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QPromise>
#include <QSettings>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace orlentis {

namespace {

const QString screenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Error text wins over the response number: response 2 without text gives "Start ended with
// response 2", while text gives "Start: no stream was started". Steps that fail on their own after
// a good answer pass 0 and bring their own text.
PortalError portalFailure(const QString& step, uint32_t response, const QString& error)
{
    const QString details = error.isEmpty() ? QStringLiteral("%1 ended with response %2").arg(step).arg(response)
                                            : QStringLiteral("%1: %2").arg(step, error);
    return PortalError(QStringLiteral("The desktop did not share the screen."), details);
}

QPoint readPoint(const QVariant& value)
{
    int x = 0;
    int y = 0;
    // A structure inside a variant reaches us still marshalled, as a QDBusArgument. Anything else
    // reads as 0,0, which the caller drops for a size but keeps for a position.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginStructure();
        argument >> x >> y;
        argument.endStructure();
    }
    return QPoint(x, y);
}

// a(ua{sv}): node id and properties of each stream.
std::vector<ScreenCastStream> readStreams(const QVariant& value)
{
    std::vector<ScreenCastStream> streams;
    // A missing "streams" entry lands here as an invalid variant and gives an empty list, which
    // start() turns into a failure.
    if (!value.canConvert<QDBusArgument>())
        return streams;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ScreenCastStream stream;
        QVariantMap properties;
        // The reads must follow the wire order, id before properties, and the structure must be
        // left again before atEnd() can speak for the array.
        argument.beginStructure();
        argument >> stream.nodeID >> properties;
        argument.endStructure();
        if (properties.contains(QStringLiteral("position")))
            stream.position = readPoint(properties.value(QStringLiteral("position")));
        if (properties.contains(QStringLiteral("size"))) {
            // A size with a zero or negative side stays unset, so users of the stream fall back on
            // a size of their own instead of working with an empty one.
            const QPoint size = readPoint(properties.value(QStringLiteral("size")));
            if (size.x() > 0 && size.y() > 0)
                stream.size = QSize(size.x(), size.y());
        }
        stream.sourceType = properties.value(QStringLiteral("source_type")).toUInt();
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

void closeSession(const QString& handle)
{
    // Empty means that no session exists yet, or that its handle has been passed on. The Close
    // call below is not waited for, and its reply is ignored.
    if (handle.isEmpty())
        return;
    QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(PortalRequest::service, handle, sessionInterface, QStringLiteral("Close")));
}

QString settingsKey(ScreenCastPortal::SourceType type)
{
    // Each type has a token of its own, so sharing a window does not replace the display
    // remembered from before.
    return type == ScreenCastPortal::window ? QStringLiteral("record.screenCastRestoreToken.window")
                                            : QStringLiteral("record.screenCastRestoreToken.display");
}

// What the portal said of the kept choice's stream, each fact on its own:
// a portal may tell the size and not the place.
QString factKey(ScreenCastPortal::SourceType type, const char* fact)
{
    // For a window's size this gives "record.screenCastRestoredSize.window".
    return QStringLiteral("record.screenCastRestored%1.%2")
        .arg(QLatin1String(fact), type == ScreenCastPortal::window ? QStringLiteral("window") : QStringLiteral("display"));
}

// The steps of one open(), each started by the answer to the one before.
struct Opening : std::enable_shared_from_this<Opening> {
    ScreenCastPortal::Request request;
    ScreenCastPortal::Capabilities capabilities;
    uint32_t cursorMode = 0;
    QPromise<std::shared_ptr<ScreenCastSession>> promise;
    // Set by CreateSession's answer and cleared once the session object takes over; fail() closes
    // whatever is named here.
    QString session;

    // Finishes the promise, so an opening may come here once at most: callers return right after
    // it and start no further step.
    void fail(std::exception_ptr error)
    {
        closeSession(session);
        promise.setException(error);
        promise.finish();
    }

    // Returns true when the opening has already been failed, and the caller then has only to
    // return. Response 1 without error text is the user's refusal and becomes a CancellationError,
    // so that it can be told from a breakdown. Error text makes a failure even of response 0.
    bool failed(const char* step, uint32_t response, const QString& error)
    {
        if (response == 0 && error.isEmpty())
            return false;
        if (response == 1 && error.isEmpty())
            fail(std::make_exception_ptr(CancellationError()));
        else
            fail(std::make_exception_ptr(portalFailure(QString::fromLatin1(step), response, error)));
        return true;
    }

    void createSession()
    {
        // The callback's copy keeps the opening alive while the portal answers, as open() lets go
        // of its own on return. This needs the opening to be held by a shared_ptr from the start.
        auto self = shared_from_this();
        // Shared by all openings of the process: the portal builds the session's object path from
        // the token, so two sessions open together need different ones.
        static std::atomic<int> counter {0};
        const QVariantMap options {{QStringLiteral("session_handle_token"),
            QStringLiteral("orlentis_session%1").arg(++counter)}};
        PortalRequest::call(screenCast, QStringLiteral("CreateSession"), {}, options,
            [self](uint32_t response, const QVariantMap& results, const QString& error) {
                if (self->failed("CreateSession", response, error))
                    return;
                // Stored before the next step, so that a failure from here on closes the session.
                self->session = results.value(QStringLiteral("session_handle")).toString();
                if (self->session.isEmpty()) {
                    self->fail(std::make_exception_ptr(portalFailure(QStringLiteral("CreateSession"), 0,
                        QStringLiteral("no session handle"))));
                    return;
                }
                self->selectSources();
            });
    }

    void selectSources()
    {
        auto self = shared_from_this();
        // The variant's C++ type decides the D-Bus type sent, hence the casts to uint32_t: a plain
        // int or enum would go out with another signature. One source only, as the recorder reads
        // just the first stream.
        QVariantMap options {
            {QStringLiteral("types"), uint32_t(request.type)},
            {QStringLiteral("multiple"), false},
        };
        // Options go only to portals new enough for them. Version 3, for example, is sent
        // cursor_mode but neither persist_mode nor restore_token.
        if (capabilities.version >= 2)
            options.insert(QStringLiteral("cursor_mode"), cursorMode);
        if (capabilities.version >= 4) {
            options.insert(QStringLiteral("persist_mode"), uint32_t(2));
            if (request.restoreToken && !request.restoreToken->isEmpty())
                options.insert(QStringLiteral("restore_token"), *request.restoreToken);
        }
        PortalRequest::call(screenCast, QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(session))}, options,
            [self](uint32_t response, const QVariantMap&, const QString& error) {
                if (!self->failed("SelectSources", response, error))
                    self->start();
            });
    }

    void start()
    {
        auto self = shared_from_this();
        PortalRequest::call(screenCast, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(session)), QString()}, {},
            [self](uint32_t response, const QVariantMap& results, const QString& error) {
                if (self->failed("Start", response, error))
                    return;
                std::vector<ScreenCastStream> streams = readStreams(results.value(QStringLiteral("streams")));
                // Success can still come without a stream. Stopping here lets later code take
                // streams.front() without asking.
                if (streams.empty()) {
                    self->fail(std::make_exception_ptr(
                        portalFailure(QStringLiteral("Start"), 0, QStringLiteral("no stream was started"))));
                    return;
                }
                // Unset when the portal sent no token.
                std::optional<QString> token;
                if (results.contains(QStringLiteral("restore_token")))
                    token = results.value(QStringLiteral("restore_token")).toString();
                self->openRemote(std::move(streams), std::move(token));
            });
    }

    void openRemote(std::vector<ScreenCastStream> streams, std::optional<QString> token)
    {
        auto self = shared_from_this();
        // This method answers directly with the descriptor, not through a request's later
        // response, so it is called without PortalRequest.
        QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::path, screenCast,
            QStringLiteral("OpenPipeWireRemote"));
        message.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariantMap()});
        // The watcher has no parent; its finished handler deletes it, and the captured opening
        // goes with the connection.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self, watcher, streams = std::move(streams), token = std::move(token)] {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                if (reply.isError() || !reply.value().isValid()) {
                    self->fail(std::make_exception_ptr(portalFailure(QStringLiteral("OpenPipeWireRemote"), 0,
                        reply.isError() ? reply.error().message() : QStringLiteral("no file descriptor"))));
                    return;
                }
                // Our own copy: the reply's goes with it.
                const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
                // The copy is numbered 3 or higher, clear of the standard streams, and is closed
                // on exec. From here the descriptor is ours to close, which the session object
                // takes on below.
                if (fd < 0) {
                    self->fail(std::make_exception_ptr(portalFailure(QStringLiteral("OpenPipeWireRemote"), 0,
                        QStringLiteral("the remote's socket could not be kept"))));
                    return;
                }
                // Without a new token the one saved earlier stays as it is.
                if (token && !token->isEmpty())
                    ScreenCastPortal::saveRestoreToken(self->request.type, *token, streams.front());
                auto session = std::make_shared<ScreenCastSession>(self->session, streams, fd, token, self->cursorMode);
                self->session.clear(); // the session object closes it from now on
                self->promise.addResult(std::move(session));
                self->promise.finish();
            });
    }
};

} // namespace

ScreenCastSession::ScreenCastSession(
    QString handle, std::vector<ScreenCastStream> streams, int pipeWireFd, std::optional<QString> restoreToken, uint32_t cursorMode)
    : m_handle(std::move(handle))
    , m_streams(std::move(streams))
    , m_fd(pipeWireFd)
    , m_restoreToken(std::move(restoreToken))
    , m_cursorMode(cursorMode)
{
    // Bound to this session's object path, so another session's end is not heard here. SLOT()
    // finds the handler by name at run time: renaming handleClosed() means changing this and
    // close() as well, and the compiler will not notice a mismatch.
    QDBusConnection::sessionBus().connect(PortalRequest::service, m_handle, sessionInterface, QStringLiteral("Closed"), this,
        SLOT(handleClosed()));
}

ScreenCastSession::~ScreenCastSession()
{
    // The socket outlives close() and stays open until the object goes, so a stream still using it
    // does not lose it on close().
    close();
    if (m_fd >= 0)
        ::close(m_fd);
}

void ScreenCastSession::close()
{
    // Shared with handleClosed(): whichever comes first wins. After close(), onClosed is no longer
    // called, and a second close() does nothing.
    if (m_closed)
        return;
    m_closed = true;
    QDBusConnection::sessionBus().disconnect(PortalRequest::service, m_handle, sessionInterface, QStringLiteral("Closed"),
        this, SLOT(handleClosed()));
    closeSession(m_handle);
}

void ScreenCastSession::handleClosed()
{
    if (m_closed)
        return;
    // Set before the handler runs, so that a handler which calls close() sends no Close for a
    // session the portal has already ended.
    m_closed = true;
    if (onClosed)
        onClosed();
}

namespace ScreenCastPortal {

std::optional<Capabilities> capabilities()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message.setArguments({screenCast});
    // Blocks the calling thread for up to 5 seconds. No bus, an error, a timeout and an empty
    // answer all come out as nullopt.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(0).value<QDBusArgument>());
    if (properties.isEmpty())
        return std::nullopt;
    Capabilities result;
    // A property the portal does not report reads as 0: without source types open() refuses, and
    // with version 0 the versioned options are left out.
    result.sourceTypes = properties.value(QStringLiteral("AvailableSourceTypes")).toUInt();
    result.cursorModes = properties.value(QStringLiteral("AvailableCursorModes")).toUInt();
    result.version = properties.value(QStringLiteral("version")).toUInt();
    return result;
}

// Metadata comes first even when the pointer is not wanted, as it keeps the pointer out of the
// pixels and tells its place separately. Without metadata, a portal offering embedded gives
// embedded when showsPointer is true and hidden when it is false.
uint32_t cursorMode(bool showsPointer, uint32_t available)
{
    if (available & metadata)
        return metadata;
    if (showsPointer && (available & embedded))
        return embedded;
    return hidden;
}

QFuture<std::shared_ptr<ScreenCastSession>> open(const Request& request)
{
    auto opening = std::make_shared<Opening>();
    opening->request = request;
    // Started before the checks, so that even an immediate refusal reaches the caller through the
    // future.
    opening->promise.start();
    QFuture<std::shared_ptr<ScreenCastSession>> future = opening->promise.future();
    const std::optional<Capabilities> offered = capabilities();
    if (!offered) {
        opening->fail(std::make_exception_ptr(PortalError(
            QStringLiteral("This desktop offers no screen sharing portal (xdg-desktop-portal with a backend for it)."),
            QStringLiteral("org.freedesktop.portal.ScreenCast is not on the session bus"))));
        return future;
    }
    // Checked before a session exists, so the user is not asked for something the portal cannot
    // give.
    if (!(offered->sourceTypes & request.type)) {
        opening->fail(std::make_exception_ptr(PortalError(request.type == window
                ? QStringLiteral("This desktop cannot share single windows; record the display instead.")
                : QStringLiteral("This desktop cannot share a display."),
            QStringLiteral("AvailableSourceTypes is %1").arg(offered->sourceTypes))));
        return future;
    }
    // Both must be set before createSession(), as selectSources() reads them.
    opening->capabilities = *offered;
    opening->cursorMode = cursorMode(request.showsPointer, offered->cursorModes);
    opening->createSession();
    return future;
}

std::optional<QString> savedRestoreToken(SourceType type)
{
    const QString token = QSettings().value(settingsKey(type)).toString();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

std::optional<ScreenCastStream> savedChoice(SourceType type)
{
    // The saved place and size mean something only together with a token. The node id is not
    // saved, so the result describes the choice and cannot be used to connect to a stream.
    if (!savedRestoreToken(type))
        return std::nullopt;
    const QSettings settings;
    ScreenCastStream kept;
    kept.sourceType = type;
    // Validity is tested because 0,0 is a real position. A missing size needs no such test: it
    // reads as -1 by -1 and fails the check below.
    const QVariant position = settings.value(factKey(type, "Position"));
    if (position.isValid())
        kept.position = position.toPoint();
    const QSize size = settings.value(factKey(type, "Size")).toSize();
    if (size.width() > 0 && size.height() > 0)
        kept.size = size;
    return kept;
}

void saveRestoreToken(SourceType type, const QString& token, const ScreenCastStream& stream)
{
    QSettings settings;
    settings.setValue(settingsKey(type), token);
    // Facts the portal did not tell this time are removed, or the new token would be paired with
    // the place or size of an earlier choice.
    if (stream.position)
        settings.setValue(factKey(type, "Position"), *stream.position);
    else
        settings.remove(factKey(type, "Position"));
    if (stream.size)
        settings.setValue(factKey(type, "Size"), *stream.size);
    else
        settings.remove(factKey(type, "Size"));
    settings.sync();
}

} // namespace ScreenCastPortal

} // namespace orlentis
