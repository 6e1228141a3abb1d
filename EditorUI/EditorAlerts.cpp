// The queue of messages behind the editor's alert (see EditorAlerts.h).
#include "EditorUI/EditorAlerts.h"

#include "OrlentisCore/Error.h"

namespace orlentis {

EditorAlerts::EditorAlerts(QObject* parent)
    : QObject(parent)
{
}

// The text of the front alert, whatever its kind, so a notice is returned here too.
std::optional<QString> EditorAlerts::errorMessage() const
{
    if (m_alerts.isEmpty())
        return std::nullopt;
    return m_alerts.first().text;
}

std::optional<EditorAlert> EditorAlerts::current() const
{
    if (m_alerts.isEmpty())
        return std::nullopt;
    return m_alerts.first();
}

// Passing no message removes just the front alert; the one queued behind it then becomes current.
void EditorAlerts::setErrorMessage(std::optional<QString> message)
{
    if (message)
        queue({EditorAlert::Kind::failure, *message});
    else
        clearErrorMessage();
}

void EditorAlerts::showFailure(const Error& error)
{
    queue({EditorAlert::Kind::failure, error.message(), error.details()});
}

void EditorAlerts::showNotice(const QString& text)
{
    queue({EditorAlert::Kind::notice, text});
}

void EditorAlerts::queue(EditorAlert alert)
{
    // A save that keeps failing asks once, not once per change.
    if (m_alerts.contains(alert))
        return;
    // Added at the back, so the alert being shown stays in front until it is cleared. Once
    // cleared, an equal alert can be queued again.
    m_alerts.append(std::move(alert));
    emit changed();
}

void EditorAlerts::clearErrorMessage()
{
    if (m_alerts.isEmpty())
        return;
    // The signal follows the removal, so a listener that asks for current() gets the next alert or
    // none.
    m_alerts.removeFirst();
    emit changed();
}

} // namespace orlentis
