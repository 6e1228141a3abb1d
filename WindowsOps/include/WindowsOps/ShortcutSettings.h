// The user's changes to the default shortcut of each window action, and the
// rule that keeps one key combination on at most one action.
#pragma once

#include "WindowsOps/KeyCombo.h"
#include "WindowsOps/WindowAction.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <optional>

namespace orlentis {

class ShortcutSettings {
public:
    ShortcutSettings() = default;

    // The default combination of every action.
    static const QHash<WindowAction, KeyCombo>& defaults();

    // The action's effective combination, or none when it has no shortcut.
    std::optional<KeyCombo> combo(WindowAction action) const;
    bool isDefault(WindowAction action) const;
    bool isAllDefault() const;

    // Binds `combo` (or no shortcut) to `action`; any other action holding the
    // same combination loses its shortcut.
    void set(std::optional<KeyCombo> combo, WindowAction action);
    // Gives `action` its default back, taking it from whichever action had it.
    void reset(WindowAction action);
    void resetAll();

    // {"changes": {"<action>": null | {"keyCode": n, "modifiers": n}, ...}}.
    // Members that name no action are kept and written back unchanged.
    QByteArray toJson() const;
    // None when the data is not JSON of this shape.
    static std::optional<ShortcutSettings> fromJson(const QByteArray& data);

    friend bool operator==(const ShortcutSettings&, const ShortcutSettings&) = default;

private:
    void takeAwayFromOthers(const KeyCombo& combo, WindowAction keeper);

    // Action raw value → combination, or none for "no shortcut". Absent keys
    // use the default.
    QMap<QString, std::optional<KeyCombo>> m_changes;
};

} // namespace orlentis
