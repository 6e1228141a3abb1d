// The key table: stored key codes to X keysyms and Qt keys and back.
#include "OrlentisPlatform/GlobalHotKey.h"
#include "OrlentisPlatform/KeyCodes.h"

#include <gtest/gtest.h>

using namespace orlentis;

// Three directions are checked per case: stored code to keysym, stored code to Qt key, and Qt key
// back to stored code. For the first row 19 gives '2' and Qt::Key_2, and Qt::Key_2 gives 19 again.
// A code fits this table only if it is the one fromQtKey() prefers; a keypad code would fail the
// third check.
TEST(KeyCodes, TranslatesStoredKeysBothWays)
{
    struct Case {
        uint32_t code;
        uint32_t keysym;
        int qtKey;
    };
    const Case cases[] = {
        {19, '2', Qt::Key_2}, // the recorder's key
        {0x00, 'a', Qt::Key_A},
        {0x7B, 0xff51, Qt::Key_Left},
        {0x24, 0xff0d, Qt::Key_Return},
        {0x60, 0xffc2, Qt::Key_F5},
        {0x31, ' ', Qt::Key_Space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(keycodes::keysym(c.code), c.keysym);
        EXPECT_EQ(keycodes::qtKey(c.code), c.qtKey);
        EXPECT_EQ(keycodes::fromQtKey(c.qtKey), c.code);
    }
    // The keypad 2 shares Qt's key with the main row; the main row wins.
    EXPECT_EQ(keycodes::keysym(0x54), 0xffb2u);
    EXPECT_EQ(keycodes::fromQtKey(Qt::Key_2), 19u);
    // A miss is an empty optional, not 0: 0x00 is itself a stored code, that of the A key.
    EXPECT_FALSE(keycodes::keysym(0x0A).has_value()); // no key on this layout
    EXPECT_FALSE(keycodes::fromQtKey(Qt::Key_Launch0).has_value());
}

TEST(KeyCodes, ModifiersMapToQtAndBack)
{
    const uint32_t all = GlobalHotKey::command | GlobalHotKey::shift | GlobalHotKey::option | GlobalHotKey::control;
    EXPECT_EQ(keycodes::qtModifiers(GlobalHotKey::command | GlobalHotKey::shift), Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(keycodes::qtModifiers(GlobalHotKey::option), Qt::AltModifier);
    EXPECT_EQ(keycodes::fromQtModifiers(keycodes::qtModifiers(all)), all);
    EXPECT_EQ(keycodes::fromQtModifiers(Qt::KeypadModifier), 0u);
}

TEST(KeyCodes, CtrlAltBackspaceIsTheKeyboardsWhenItEndsTheSession)
{
    constexpr uint32_t ctrlAlt = GlobalHotKey::control | GlobalHotKey::option;
    constexpr uint32_t backspace = 51;
    // Five zero-terminated fields: rules, model, layout, variant, options. The length is given
    // because the text has zeros inside: 6 + 6 + 6 + 1 (empty variant) + 46 = 65.
    const QByteArray terminate("evdev\0pc105\0us,de\0\0grp:alt_shift_toggle, terminate:ctrl_alt_bksp\0", 65);
    const QByteArray noOptions("evdev\0pc105\0us\0\0\0", 17);
    struct Case {
        uint32_t keyCode;
        uint32_t modifiers;
        QByteArray names;
        bool reserved;
    };
    // Three things must meet: key code 51, control and option without shift, and the terminate
    // option in the last field. Caps lock does not count as a modifier here.
    const Case cases[] = {
        {backspace, ctrlAlt, terminate, true},
        {backspace, ctrlAlt | 0x400 /* caps lock */, terminate, true},
        {backspace, ctrlAlt, noOptions, false},
        {backspace, ctrlAlt, QByteArray(), false},
        {backspace, ctrlAlt | GlobalHotKey::shift, terminate, false},
        {backspace, GlobalHotKey::control, terminate, false},
        {117 /* Delete */, ctrlAlt, terminate, false},
        // The option's name only in the variant field is no option.
        {backspace, ctrlAlt, QByteArray("evdev\0pc105\0us\0terminate:ctrl_alt_bksp\0\0", 40), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keycodes::reservedByKeyboard(c.keyCode, c.modifiers, c.names), c.reserved)
            << c.keyCode << " " << c.modifiers << " " << c.names.toStdString();
}
