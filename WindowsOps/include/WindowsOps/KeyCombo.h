// One key combination for a global shortcut: a virtual key code and modifier
// bits, stored in the classic Mac form (the form the stored settings and the
// default table use); the hot-key layer maps them to X keysyms and modifiers.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace orlentis {

struct KeyCombo {
    // Modifier bits.
    static constexpr uint32_t command = 0x100; // Super on Linux
    static constexpr uint32_t shift = 0x200;
    static constexpr uint32_t option = 0x800; // Alt on Linux
    static constexpr uint32_t control = 0x1000;
    static constexpr uint32_t knownModifiers = command | shift | option | control;

    uint32_t keyCode = 0;
    uint32_t modifiers = 0;

    // Keeps only the four known modifier bits (caps lock and others go).
    static KeyCombo make(uint32_t keyCode, uint32_t modifiers);

    // The text shown to the user: "Ctrl+Alt+←", modifiers in the order Ctrl,
    // Alt, Shift, Super, then the key's name ("Key 200" for an unnamed key).
    QString display() const;

    // Whether the combination may be a global shortcut: it needs Ctrl, Alt or
    // Super, unless the key is a function key (with or without Shift).
    bool isValidGlobalShortcut() const;

    // {"keyCode": n, "modifiers": n}. Decoding takes the values as they are.
    QJsonObject toJson() const;
    static std::optional<KeyCombo> fromJson(const QJsonValue& value);

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

inline size_t qHash(const KeyCombo& combo, size_t seed = 0) noexcept
{
    return qHashMulti(seed, combo.keyCode, combo.modifiers);
}

} // namespace orlentis
