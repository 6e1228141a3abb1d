// The shortcut recorder field: a button showing an action's key combination
// that starts recording a new one when clicked. It keeps no state: it shows
// what its creator passes and reports clicks.
#pragma once

#include "WindowsOps/KeyCombo.h"

#include <QPushButton>
#include <optional>

namespace orlentis {

class ShortcutField : public QPushButton {
    Q_OBJECT

public:
    enum class Colour { accent,
        red,
        primary,
        tertiary };

    // What the field shows for a state; the display rules in one place.
    struct Appearance {
        QString text;
        Colour colour = Colour::primary;
        bool strikethrough = false;
        bool tinted = false;
        QString toolTip;
        friend bool operator==(const Appearance&, const Appearance&) = default;
    };
    static Appearance appearance(const std::optional<KeyCombo>& shortcut, bool isRecording, bool isTaken,
        bool isActive);

    explicit ShortcutField(QWidget* parent = nullptr);

    // `isRecording`: waiting for keys for this field's action; `isTaken`:
    // another client holds the combination; `isActive`: shortcuts are on.
    void setState(const std::optional<KeyCombo>& shortcut, bool isRecording, bool isTaken, bool isActive);
    const Appearance& current() const { return m_current; }

private:
    Appearance m_current;
};

} // namespace orlentis
