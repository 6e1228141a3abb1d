// The key table shared by the hot-key layer and shortcut fields: stored key
// code, X keysym and Qt key of every key a shortcut may use, and the names
// shortcut texts show.
#include "OrlentisPlatform/KeyCodes.h"

#include "OrlentisPlatform/GlobalHotKey.h"

#include <QHash>
#include <algorithm>

namespace orlentis::keycodes {

namespace {

// One row ties three numberings of the same key together. No code appears in two rows, so a search
// by code has at most one answer, while Qt keys do repeat: 0x1D and 0x52 both carry Qt::Key_0.
struct Key {
    uint32_t code;
    // Keys that print a character use that character's own value, in lower case for letters,
    // because X keysyms match Latin-1 there. The other keys use X's 0xff.. range.
    uint32_t keysym;
    int qtKey;
};

// Main-row keys come before keypad keys, so a Qt key finds the main row.
constexpr Key keys[] = {
    {0x00, 'a', Qt::Key_A},
    {0x01, 's', Qt::Key_S},
    {0x02, 'd', Qt::Key_D},
    {0x03, 'f', Qt::Key_F},
    {0x04, 'h', Qt::Key_H},
    {0x05, 'g', Qt::Key_G},
    {0x06, 'z', Qt::Key_Z},
    {0x07, 'x', Qt::Key_X},
    {0x08, 'c', Qt::Key_C},
    {0x09, 'v', Qt::Key_V},
    {0x0B, 'b', Qt::Key_B},
    {0x0C, 'q', Qt::Key_Q},
    {0x0D, 'w', Qt::Key_W},
    {0x0E, 'e', Qt::Key_E},
    {0x0F, 'r', Qt::Key_R},
    {0x10, 'y', Qt::Key_Y},
    {0x11, 't', Qt::Key_T},
    {0x12, '1', Qt::Key_1},
    {0x13, '2', Qt::Key_2},
    {0x14, '3', Qt::Key_3},
    {0x15, '4', Qt::Key_4},
    {0x16, '6', Qt::Key_6},
    {0x17, '5', Qt::Key_5},
    {0x18, '=', Qt::Key_Equal},
    {0x19, '9', Qt::Key_9},
    {0x1A, '7', Qt::Key_7},
    {0x1B, '-', Qt::Key_Minus},
    {0x1C, '8', Qt::Key_8},
    {0x1D, '0', Qt::Key_0},
    {0x1E, ']', Qt::Key_BracketRight},
    {0x1F, 'o', Qt::Key_O},
    {0x20, 'u', Qt::Key_U},
    {0x21, '[', Qt::Key_BracketLeft},
    {0x22, 'i', Qt::Key_I},
    {0x23, 'p', Qt::Key_P},
    {0x24, 0xff0d, Qt::Key_Return},
    {0x25, 'l', Qt::Key_L},
    {0x26, 'j', Qt::Key_J},
    {0x27, '\'', Qt::Key_Apostrophe},
    {0x28, 'k', Qt::Key_K},
    {0x29, ';', Qt::Key_Semicolon},
    {0x2A, '\\', Qt::Key_Backslash},
    {0x2B, ',', Qt::Key_Comma},
    {0x2C, '/', Qt::Key_Slash},
    {0x2D, 'n', Qt::Key_N},
    {0x2E, 'm', Qt::Key_M},
    {0x2F, '.', Qt::Key_Period},
    {0x30, 0xff09, Qt::Key_Tab},
    {0x31, ' ', Qt::Key_Space},
    {0x32, '`', Qt::Key_QuoteLeft},
    {0x33, 0xff08, Qt::Key_Backspace},
    {0x35, 0xff1b, Qt::Key_Escape},
    // Function and navigation keys; the Help key sits where PC keyboards have Insert.
    {0x7A, 0xffbe, Qt::Key_F1},
    {0x78, 0xffbf, Qt::Key_F2},
    {0x63, 0xffc0, Qt::Key_F3},
    {0x76, 0xffc1, Qt::Key_F4},
    {0x60, 0xffc2, Qt::Key_F5},
    {0x61, 0xffc3, Qt::Key_F6},
    {0x62, 0xffc4, Qt::Key_F7},
    {0x64, 0xffc5, Qt::Key_F8},
    {0x65, 0xffc6, Qt::Key_F9},
    {0x6D, 0xffc7, Qt::Key_F10},
    {0x67, 0xffc8, Qt::Key_F11},
    {0x6F, 0xffc9, Qt::Key_F12},
    {0x69, 0xffca, Qt::Key_F13},
    {0x6B, 0xffcb, Qt::Key_F14},
    {0x71, 0xffcc, Qt::Key_F15},
    {0x6A, 0xffcd, Qt::Key_F16},
    {0x40, 0xffce, Qt::Key_F17},
    {0x4F, 0xffcf, Qt::Key_F18},
    {0x50, 0xffd0, Qt::Key_F19},
    {0x5A, 0xffd1, Qt::Key_F20},
    {0x72, 0xff63, Qt::Key_Insert},
    {0x73, 0xff50, Qt::Key_Home},
    {0x74, 0xff55, Qt::Key_PageUp},
    {0x75, 0xffff, Qt::Key_Delete},
    {0x77, 0xff57, Qt::Key_End},
    {0x79, 0xff56, Qt::Key_PageDown},
    {0x7B, 0xff51, Qt::Key_Left},
    {0x7C, 0xff53, Qt::Key_Right},
    {0x7D, 0xff54, Qt::Key_Down},
    {0x7E, 0xff52, Qt::Key_Up},
    // Keypad.
    {0x52, 0xffb0, Qt::Key_0},
    {0x53, 0xffb1, Qt::Key_1},
    {0x54, 0xffb2, Qt::Key_2},
    {0x55, 0xffb3, Qt::Key_3},
    {0x56, 0xffb4, Qt::Key_4},
    {0x57, 0xffb5, Qt::Key_5},
    {0x58, 0xffb6, Qt::Key_6},
    {0x59, 0xffb7, Qt::Key_7},
    {0x5B, 0xffb8, Qt::Key_8},
    {0x5C, 0xffb9, Qt::Key_9},
    {0x41, 0xffae, Qt::Key_Period},
    {0x43, 0xffaa, Qt::Key_Asterisk},
    {0x45, 0xffab, Qt::Key_Plus},
    {0x4B, 0xffaf, Qt::Key_Slash},
    {0x4C, 0xff8d, Qt::Key_Enter},
    {0x4E, 0xffad, Qt::Key_Minus},
    {0x51, 0xffbd, Qt::Key_Equal},
};

// Key codes of F1 to F20, F1 first.
constexpr uint32_t functionKeyCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
    103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

// The table is built on the first call and shared by later ones; C++ makes that first build safe
// when several threads arrive together. It is separate from the key rows above, so a new key needs
// an entry in both, or keyName falls back to its number.
const QHash<uint32_t, QString>& keyNames()
{
    static const QHash<uint32_t, QString> names = [] {
        QHash<uint32_t, QString> n;
        const std::pair<uint32_t, const char16_t*> symbols[] = {
            {123, u"←"},
            {124, u"→"},
            {126, u"↑"},
            {125, u"↓"},
            {36, u"Enter"},
            {76, u"Num Enter"},
            {48, u"Tab"},
            {49, u"Space"},
            {51, u"Backspace"},
            {117, u"Delete"},
            {53, u"Esc"},
            {115, u"Home"},
            {119, u"End"},
            {116, u"Page Up"},
            {121, u"Page Down"},
            {27, u"-"},
            {24, u"="},
            {33, u"["},
            {30, u"]"},
            {41, u";"},
            {39, u"'"},
            {43, u","},
            {47, u"."},
            {44, u"/"},
            {42, u"\\"},
            {50, u"`"},
        };
        for (const auto& [code, name] : symbols)
            n.insert(code, QString::fromUtf16(name));
        // Codes are listed in the order A to Z because they do not follow the alphabet. The
        // position gives the letter: letters[1] is 11, which is 0x0B in the key rows, and i = 1
        // yields "B".
        const uint32_t letters[] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
            45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
        for (int i = 0; i < 26; ++i)
            n.insert(letters[i], QString(QChar(u'A' + i)));
        // The position is the digit itself. The codes are not in numeric order: digits[5] is 23
        // and digits[6] is 22, so sorting this list would swap names.
        const uint32_t digits[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int i = 0; i < 10; ++i)
            n.insert(digits[i], QString(QChar(u'0' + i)));
        // Keypad 0 to 7 have consecutive codes, 82 to 89. The loop must stop there because 90 is
        // F20, which is why 8 and 9 follow separately as 91 and 92.
        for (int i = 0; i < 8; ++i)
            n.insert(82 + i, QStringLiteral("Num %1").arg(i));
        n.insert(91, QStringLiteral("Num 8"));
        n.insert(92, QStringLiteral("Num 9"));
        n.insert(69, QStringLiteral("Num +"));
        n.insert(78, QStringLiteral("Num -"));
        n.insert(67, QStringLiteral("Num *"));
        n.insert(75, QStringLiteral("Num /"));
        n.insert(65, QStringLiteral("Num ."));
        n.insert(81, QStringLiteral("Num ="));
        n.insert(71, QStringLiteral("Num Clear"));
        // Position 0 holds F1, so the number shown is i + 1: code 122 at i = 0 becomes "F1" and
        // code 90 at i = 19 becomes "F20".
        for (int i = 0; i < 20; ++i)
            n.insert(functionKeyCodes[i], QStringLiteral("F%1").arg(i + 1));
        return n;
    }();
    return names;
}

// Walks the rows and returns a pointer into the constant table, so the result stays valid for the
// whole run and must not be freed. A code without a row gives nullptr, which both callers turn
// into an empty optional.
const Key* byCode(uint32_t code)
{
    for (const Key& key : keys)
        if (key.code == code)
            return &key;
    return nullptr;
}

} // namespace

// The answer is optional because zero cannot stand for "no key": code 0 is the A key. For example
// 0x24 gives 0xff0d, and a code without a row gives nullopt.
std::optional<uint32_t> keysym(uint32_t keyCode)
{
    if (const Key* key = byCode(keyCode))
        return key->keysym;
    return std::nullopt;
}

// The first matching row wins, so row order decides the result. Qt::Key_1 gives 0x12 from the main
// row, not 0x53 from the keypad. Qt::Key_Asterisk and Qt::Key_Plus have keypad rows only and so
// give 0x43 and 0x45.
std::optional<uint32_t> fromQtKey(int qtKey)
{
    for (const Key& key : keys)
        if (key.qtKey == qtKey)
            return key.code;
    return std::nullopt;
}

// Going to Qt and back does not keep keypad keys apart: 0x53 becomes Qt::Key_1, which fromQtKey
// turns into 0x12. Store the key code, not the Qt key, where that difference matters.
std::optional<int> qtKey(uint32_t keyCode)
{
    if (const Key* key = byCode(keyCode))
        return key->qtKey;
    return std::nullopt;
}

// A code without a name still yields readable text: 200 becomes "Key 200".
QString keyName(uint32_t keyCode)
{
    const auto it = keyNames().constFind(keyCode);
    return it != keyNames().constEnd() ? *it : QStringLiteral("Key %1").arg(keyCode);
}

// Prefixes are added in a fixed order, whatever way the mask was put together, so equal shortcuts
// give equal text. Control and shift with code 8 give "Ctrl+Shift+C". Other bits in the mask are
// ignored.
QString shortcutText(uint32_t keyCode, uint32_t modifiers)
{
    QString text;
    if (modifiers & GlobalHotKey::control)
        text += QStringLiteral("Ctrl+");
    if (modifiers & GlobalHotKey::option)
        text += QStringLiteral("Alt+");
    if (modifiers & GlobalHotKey::shift)
        text += QStringLiteral("Shift+");
    if (modifiers & GlobalHotKey::command)
        text += QStringLiteral("Super+");
    return text + keyName(keyCode);
}

bool isFunctionKey(uint32_t keyCode)
{
    return std::find(std::begin(functionKeyCodes), std::end(functionKeyCodes), keyCode) != std::end(functionKeyCodes);
}

// Maps the four modifiers one by one and drops other Qt flags, such as the keypad modifier. Meta
// becomes command and Alt becomes option; qtModifiers must keep the same pairs so that a mask
// survives the round trip.
uint32_t fromQtModifiers(Qt::KeyboardModifiers modifiers)
{
    uint32_t mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= GlobalHotKey::command;
    if (modifiers & Qt::ShiftModifier)
        mask |= GlobalHotKey::shift;
    if (modifiers & Qt::AltModifier)
        mask |= GlobalHotKey::option;
    if (modifiers & Qt::ControlModifier)
        mask |= GlobalHotKey::control;
    return mask;
}

Qt::KeyboardModifiers qtModifiers(uint32_t modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers & GlobalHotKey::command)
        result |= Qt::MetaModifier;
    if (modifiers & GlobalHotKey::shift)
        result |= Qt::ShiftModifier;
    if (modifiers & GlobalHotKey::option)
        result |= Qt::AltModifier;
    if (modifiers & GlobalHotKey::control)
        result |= Qt::ControlModifier;
    return result;
}

// Tells whether the keyboard settings already claim Ctrl+Alt+Backspace for ending the X server.
// Other combinations return false before the settings are read.
bool reservedByKeyboard(uint32_t keyCode, uint32_t modifiers, const QByteArray& xkbRulesNames)
{
    constexpr uint32_t backspaceKeyCode = 51;
    const uint32_t known = GlobalHotKey::command | GlobalHotKey::shift | GlobalHotKey::option | GlobalHotKey::control;
    // Unknown bits are masked off first, then the rest must match exactly. Extra bits outside the
    // four do not matter, but Ctrl+Alt+Shift+Backspace is not treated as reserved.
    if (keyCode != backspaceKeyCode || (modifiers & known) != (GlobalHotKey::control | GlobalHotKey::option))
        return false;
    // The settings are NUL-separated in the order rules, model, layout, variant, options. split
    // keeps empty parts, so an empty variant still holds its place: "evdev", "pc105", "us", "",
    // "terminate:ctrl_alt_bksp" leaves the options at index 4.
    const QList<QByteArray> fields = xkbRulesNames.split('\0');
    // Empty or shortened data has no options field, and this check keeps at(4) within the list.
    if (fields.size() < 5)
        return false;
    // Several options may share the field, separated by commas, so each is compared whole after
    // trimming instead of searching the text for a part.
    for (const QByteArray& option : fields.at(4).split(','))
        if (option.trimmed() == "terminate:ctrl_alt_bksp")
            return true;
    return false;
}

} // namespace orlentis::keycodes
