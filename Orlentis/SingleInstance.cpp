#include "Orlentis/SingleInstance.h"

#include "OrlentisCore/InstanceFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orlentis {
namespace {

// A launch's command line is small; anything larger is not ours.
constexpr qint64 maximumMessage = 1 << 20;

// How defaultSocketPath() writes a name of the abstract namespace.
const QString abstractMark = QStringLiteral("@");

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    // Where every Orlentis of the user looks, whatever its runtime folder,
    // and however its $HOME spells the home folder: its path with the links
    // resolved decides between the folder and the abstract namespace, and
    // names the socket in either.
    const QString folder = InstanceFolder::canonicalPath();
    const QString name = QStringLiteral("/orlentis.socket");
    if (InstanceFolder::ensure() && QFile::encodeName(folder + name).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return folder + name;
    // A home folder others may write to, or one too deep for a socket's
    // path: a name of the system's abstract namespace, found from the same
    // home folder by every Orlentis of the user however it was started.
    const QByteArray home = QFile::encodeName(folder);
    return abstractMark + QStringLiteral("/orlentis-%1-%2").arg(::getuid()).arg(QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(32)));
}

bool SingleInstance::isAbstract() const
{
    return m_path.startsWith(abstractMark);
}

QString SingleInstance::serverName() const
{
    return isAbstract() ? m_path.mid(abstractMark.size()) : m_path;
}

// Only this user's processes take part: an abstract name is open to every
// user of the machine, who may connect to it or take it first.
bool SingleInstance::isOwnPeer(const QLocalSocket& socket)
{
    struct ucred peer { };
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::getuid();
}

bool SingleInstance::connectTo(QLocalSocket& socket, int timeoutMs) const
{
    if (isAbstract())
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (isOwnPeer(socket))
        return true;
    socket.abort();
    return false;
}

QByteArray SingleInstance::encode(const QStringList& arguments, const QString& workingDirectory)
{
    QJsonObject object;
    object.insert("arguments", QJsonArray::fromStringList(arguments));
    object.insert("workingDirectory", workingDirectory);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool SingleInstance::decode(const QByteArray& message, QStringList* arguments, QString* workingDirectory)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (!object.value("arguments").isArray() || !object.value("workingDirectory").isString())
        return false;
    QStringList list;
    for (const QJsonValue& value : object.value("arguments").toArray()) {
        if (!value.isString())
            return false;
        list.append(value.toString());
    }
    *arguments = list;
    *workingDirectory = object.value("workingDirectory").toString();
    return true;
}

bool SingleInstance::forwardToRunningInstance(const QStringList& arguments, const QString& workingDirectory,
    int timeoutMs)
{
    QLocalSocket socket;
    if (!connectTo(socket, timeoutMs))
        return false;
    socket.write(encode(arguments, workingDirectory));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has read the launch.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::isAnotherInstanceRunning(int timeoutMs) const
{
    QLocalSocket socket;
    if (!connectTo(socket, timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    if (isAbstract()) {
        // Gone with the process that listened on it: nothing is left behind.
        m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (!m_server->listen(serverName()))
            return false;
    } else {
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_path)) {
            // A socket left behind by a crashed instance: nobody answered on it.
            QLocalServer::removeServer(m_path);
            if (!m_server->listen(m_path))
                return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!isOwnPeer(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            if (guard->bytesAvailable() > maximumMessage) {
                guard->abort();
                return;
            }
            if (!guard->canReadLine())
                return;
            QStringList arguments;
            QString workingDirectory;
            const bool valid = decode(guard->readLine(maximumMessage), &arguments, &workingDirectory);
            guard->write("ok\n");
            guard->flush();
            if (valid)
                emit launched(arguments, workingDirectory);
        });
    }
}

} // namespace orlentis
