// Default shortcuts, conflict rule and stored form of the shortcut settings.
#include "WindowsOps/ShortcutSettings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orlentis {

namespace {
// Keeps the shortcut of each window action as a difference from a fixed default table. In
// m_changes a missing key means the default applies, an empty value means the shortcut was taken
// away, and a combination overrides the default. Changing or resetting one action first or
// afterwards strips the same combination from the others, so the latest choice wins. The JSON form
// carries only these differences, with null for a shortcut taken away.
constexpr uint32_t ctrlAlt = KeyCombo::control | KeyCombo::option;
} // namespace

const QHash<WindowAction, KeyCombo>& ShortcutSettings::defaults()
{
    // No two entries share a combination: key 126 serves both topHalf and maximizeHeight, told
    // apart by shift. Keep it so, because resetAll returns to this table without a conflict check.
    static const QHash<WindowAction, KeyCombo> table {
        {WindowAction::leftHalf, {123, ctrlAlt}},
        {WindowAction::rightHalf, {124, ctrlAlt}},
        {WindowAction::topHalf, {126, ctrlAlt}},
        {WindowAction::bottomHalf, {125, ctrlAlt}},
        {WindowAction::topLeft, {32, ctrlAlt}},
        {WindowAction::topRight, {34, ctrlAlt}},
        {WindowAction::bottomLeft, {38, ctrlAlt}},
        {WindowAction::bottomRight, {40, ctrlAlt}},
        {WindowAction::leftThird, {2, ctrlAlt}},
        {WindowAction::centerThird, {3, ctrlAlt}},
        {WindowAction::rightThird, {5, ctrlAlt}},
        {WindowAction::leftTwoThirds, {14, ctrlAlt}},
        {WindowAction::centerTwoThirds, {15, ctrlAlt}},
        {WindowAction::rightTwoThirds, {17, ctrlAlt}},
        {WindowAction::maximize, {36, ctrlAlt}},
        {WindowAction::maximizeHeight, {126, ctrlAlt | KeyCombo::shift}},
        {WindowAction::center, {8, ctrlAlt}},
        {WindowAction::larger, {24, ctrlAlt}},
        {WindowAction::smaller, {27, ctrlAlt}},
        {WindowAction::restore, {51, ctrlAlt}},
        {WindowAction::nextDisplay, {124, ctrlAlt | KeyCombo::command}},
        {WindowAction::previousDisplay, {123, ctrlAlt | KeyCombo::command}},
    };
    return table;
}

std::optional<KeyCombo> ShortcutSettings::combo(WindowAction action) const
{
    const auto it = m_changes.constFind(WindowActions::rawValue(action));
    // The stored value is itself an optional. An empty one is returned as it is, so a shortcut
    // taken away does not fall back to its default.
    if (it != m_changes.constEnd())
        return *it;
    const auto d = defaults().constFind(action);
    if (d == defaults().constEnd())
        return std::nullopt;
    return *d;
}

bool ShortcutSettings::isDefault(WindowAction action) const
{
    return !m_changes.contains(WindowActions::rawValue(action));
}

bool ShortcutSettings::isAllDefault() const
{
    for (WindowAction action : WindowActions::allCases()) {
        if (!isDefault(action))
            return false;
    }
    return true;
}

void ShortcutSettings::takeAwayFromOthers(const KeyCombo& combo, WindowAction keeper)
{
    for (WindowAction other : WindowActions::allCases()) {
        // Compares the combination in effect, whether changed or default. The parameter hides the
        // method of the same name, hence this->.
        if (other == keeper || this->combo(other) != combo)
            continue;
        // An action with a default needs an explicit empty entry, because removing its entry would
        // bring the default back, perhaps the very combination being taken. Without a default, a
        // missing entry already means no shortcut.
        if (defaults().contains(other))
            m_changes.insert(WindowActions::rawValue(other), std::nullopt);
        else
            m_changes.remove(WindowActions::rawValue(other));
    }
}

void ShortcutSettings::set(std::optional<KeyCombo> combo, WindowAction action)
{
    if (combo)
        takeAwayFromOthers(*combo, action);
    const auto d = defaults().constFind(action);
    const std::optional<KeyCombo> byDefault = d == defaults().constEnd() ? std::nullopt : std::optional<KeyCombo>(*d);
    // A value equal to the default is stored as no entry, which keeps isDefault true. Example:
    // giving leftHalf key 124 with ctrlAlt leaves rightHalf an empty entry; setting leftHalf back
    // to 123 removes its own entry, but rightHalf stays empty.
    if (combo == byDefault)
        m_changes.remove(WindowActions::rawValue(action));
    else
        m_changes.insert(WindowActions::rawValue(action), combo);
}

void ShortcutSettings::reset(WindowAction action)
{
    m_changes.remove(WindowActions::rawValue(action));
    const auto d = defaults().constFind(action);
    // Another action may have been given this default in the meantime; it loses it now.
    if (d != defaults().constEnd())
        takeAwayFromOthers(*d, action);
}

void ShortcutSettings::resetAll()
{
    m_changes.clear();
}

QByteArray ShortcutSettings::toJson() const
{
    QJsonObject changes;
    for (auto it = m_changes.constBegin(); it != m_changes.constEnd(); ++it)
        changes.insert(it.key(), it.value() ? QJsonValue(it.value()->toJson()) : QJsonValue(QJsonValue::Null));
    return QJsonDocument(QJsonObject {{QStringLiteral("changes"), changes}}).toJson(QJsonDocument::Compact);
}

std::optional<ShortcutSettings> ShortcutSettings::fromJson(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue changes = document.object().value(QStringLiteral("changes"));
    if (!changes.isObject())
        return std::nullopt;
    ShortcutSettings settings;
    const QJsonObject members = changes.toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // Null has to be handled before KeyCombo::fromJson, which refuses anything but an object
        // and would make the whole load fail.
        if (it.value().isNull()) {
            settings.m_changes.insert(it.key(), std::nullopt);
            continue;
        }
        const auto combo = KeyCombo::fromJson(it.value());
        // One malformed entry rejects all the settings. The caller gets either a complete set or
        // nothing, as the partly filled one is local.
        if (!combo)
            return std::nullopt;
        settings.m_changes.insert(it.key(), *combo);
    }
    return settings;
}

} // namespace orlentis
