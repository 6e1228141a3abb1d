// Raising a picture thread's priority (see ThreadPriority.h).
#include "OrlentisPlatform/ThreadPriority.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace orlentis {

namespace {

Q_LOGGING_CATEGORY(priorityLog, "orlentis.priority", QtInfoMsg)

// RealtimeKit answers at once; one that does not is not worth holding up
// the start of a recording for.
constexpr int realtimeKitTimeoutMs = 1000;

// Asks RealtimeKit to give `thread` of this process the nice level `nice`;
// the reason it refused, empty when it did it.
QString askRealtimeKit(pid_t thread, int nice)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QStringLiteral("no system bus (%1)").arg(bus.lastError().message());
    const QString name = QStringLiteral("org.freedesktop.RealtimeKit1");
    QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/org/freedesktop/RealtimeKit1"), name,
        QStringLiteral("MakeThreadHighPriority"));
    call << quint64(thread) << qint32(nice);
    const QDBusMessage reply = bus.call(call, QDBus::Block, realtimeKitTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

bool raisePictureThreadPriority()
{
    const pid_t thread = gettid();
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, id_t(thread));
    if (errno == 0 && before <= pictureThreadNice)
        return true;
    if (setpriority(PRIO_PROCESS, id_t(thread), pictureThreadNice) == 0)
        return true;
    const int refused = errno;
    const QString realtimeKit = askRealtimeKit(thread, pictureThreadNice);
    if (realtimeKit.isEmpty())
        return true;
    qCDebug(priorityLog).noquote() << "thread" << thread << "stays at nice" << before << "- setpriority:" << std::strerror(refused)
                                   << "- RealtimeKit:" << realtimeKit;
    return false;
}

} // namespace orlentis
