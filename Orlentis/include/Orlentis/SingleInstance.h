// One Orlentis per user: a second launch hands its command line to the running
// instance over a local socket in the folder every Orlentis of the user
// shares (InstanceFolder), and exits. Where that folder cannot hold the
// socket (a home others may write to, or one whose path is too long for a
// socket's), the socket has a name in the system's abstract namespace made
// from the home folder and the user. Either way only the user's own
// processes are answered or spoken to.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace orlentis {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `socketPath` defaults to defaultSocketPath().
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // orlentis.socket in the user's instance folder, or "@" and the
    // abstract name.
    static QString defaultSocketPath();

    // True when another instance took `arguments` (the caller should exit).
    bool forwardToRunningInstance(const QStringList& arguments, const QString& workingDirectory, int timeoutMs = 1000);
    // True when another instance answers on the socket; nothing is handed over.
    bool isAnotherInstanceRunning(int timeoutMs = 1000) const;
    // Starts listening for later launches; false when that is impossible.
    bool listen();

    // Encoding of one forwarded launch; decoding rejects anything malformed.
    static QByteArray encode(const QStringList& arguments, const QString& workingDirectory);
    static bool decode(const QByteArray& message, QStringList* arguments, QString* workingDirectory);

signals:
    void launched(const QStringList& arguments, const QString& workingDirectory);

private:
    void accept();
    bool isAbstract() const;
    QString serverName() const;
    bool connectTo(QLocalSocket& socket, int timeoutMs) const;
    static bool isOwnPeer(const QLocalSocket& socket);

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace orlentis
