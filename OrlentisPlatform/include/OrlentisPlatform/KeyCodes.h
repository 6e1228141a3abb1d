// Translation of stored shortcut keys (Apple virtual key codes and the
// command/shift/option/control mask of GlobalHotKey) to and from X keysyms
// and Qt keys, so that shortcut fields and the hot-key layer agree.
#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

namespace orlentis::keycodes {

// The X keysym of a key code (the unshifted symbol: "a", "2", "Left", "F5").
std::optional<uint32_t> keysym(uint32_t keyCode);
// The key code of a Qt key (Qt::Key_2, Qt::Key_Left, …), the inverse of qtKey().
std::optional<uint32_t> fromQtKey(int qtKey);
std::optional<int> qtKey(uint32_t keyCode);

// How a key is named in shortcut texts: by the name printed on PC keyboards
// ("Enter", "Esc", "Page Up", "A", "F5", "Num 9"), arrows as the desktop's own
// shortcut settings show them (←→↑↓); "Key 200" for a code without a name.
QString keyName(uint32_t keyCode);

// The text of a combination as the user sees it, for instance "Ctrl+Alt+←":
// modifiers in the order Ctrl, Alt, Shift, Super, then the key's name.
QString shortcutText(uint32_t keyCode, uint32_t modifiers);

// Whether the key is one of F1 to F20.
bool isFunctionKey(uint32_t keyCode);

// Meta (the Super key) is command, Alt is option.
uint32_t fromQtModifiers(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtModifiers(uint32_t modifiers);

// Whether the keyboard itself acts on the combination, so that no program may
// use it: Ctrl+Alt+Backspace ends the X session when the XKB options hold
// "terminate:ctrl_alt_bksp". `xkbRulesNames` is the root window's
// _XKB_RULES_NAMES: rules, model, layout, variant and options, each ended by
// a NUL; options are separated by commas.
bool reservedByKeyboard(uint32_t keyCode, uint32_t modifiers, const QByteArray& xkbRulesNames);

} // namespace orlentis::keycodes
