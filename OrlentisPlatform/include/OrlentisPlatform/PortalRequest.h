// One call of a desktop portal method whose answer comes later, as the
// Response signal of an org.freedesktop.portal.Request object. The signal is
// subscribed before the call, at the path the portal will use (built from our
// bus name and a token of ours), so that no answer is missed.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace orlentis {

class PortalRequest : public QObject {
    Q_OBJECT
public:
    // response: 0 done, 1 cancelled by the user, 2 ended otherwise; `error`
    // is set when the call itself failed (no portal, a refused argument).
    using Done = std::function<void(uint32_t response, const QVariantMap& results, const QString& error)>;

    // Calls `method` of `interface` on the portal with `arguments`, then the
    // options map with its handle_token filled in; `done` runs once, on the
    // main thread.
    static void call(const QString& interface, const QString& method, const QList<QVariant>& arguments, QVariantMap options,
        Done done);

    static const QString service;
    static const QString path;

private slots:
    void handleResponse(const QDBusMessage& message);

private:
    explicit PortalRequest(Done done);
    void subscribe(const QString& requestPath);
    void unsubscribe();
    void complete(uint32_t response, const QVariantMap& results, const QString& error);

    Done m_done;
    QString m_requestPath;
    bool m_completed = false;
};

} // namespace orlentis
