// The queue of messages behind the editor's alert, for one editor model: the
// editor view shows them one by one; the model, its commands, jobs and
// imports queue them.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace orlentis {

class Error;

// One message of the editor's alert: a failure, or a notice of something the
// editor did on the user's behalf (a damaged file set aside, say).
struct EditorAlert {
    enum class Kind { failure,
        notice };
    Kind kind = Kind::failure;
    QString text;
    // What the system or a library said of a failure, shown on request.
    QString details = {};
    bool operator==(const EditorAlert&) const = default;
};

// The editor's alert shows one message at a time, oldest first: a message
// stays until it is dismissed, and later ones wait behind it rather than
// replace it. A message already waiting is not queued twice.
class EditorAlerts : public QObject {
    Q_OBJECT

public:
    explicit EditorAlerts(QObject* parent = nullptr);

    // The text of the message shown now.
    std::optional<QString> errorMessage() const;
    // The message shown now, with its kind.
    std::optional<EditorAlert> current() const;
    // Every message not yet dismissed, the one shown first.
    const QList<EditorAlert>& queued() const { return m_alerts; }
    // Queues a failure's message; none dismisses the message shown now.
    void setErrorMessage(std::optional<QString> message);
    // Queues a failure with its message and its details.
    void showFailure(const Error& error);
    // Queues a notice.
    void showNotice(const QString& text);
    // Dismisses the message shown now; the next one waiting takes its place.
    void clearErrorMessage();

signals:
    // The message shown now changed, or one was queued behind it.
    void changed();

private:
    void queue(EditorAlert alert);

    QList<EditorAlert> m_alerts;
};

} // namespace orlentis
