// Key combinations (display, validity, stored form) and the shortcut
// settings' conflict and reset rules.
#include "OrlentisPlatform/GlobalHotKey.h"
#include "WindowsOps/ShortcutSettings.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace orlentis;
using WA = WindowAction;

namespace {
// Checks how a key code and modifier bits become display text and a valid or invalid global
// shortcut, then how a settings object hands such combinations to window actions. Settings start
// from built-in defaults and hold the changes made by set(), which reset() and resetAll() undo.
// The tests read the effect back through combo(), isDefault() and isAllDefault(), and through
// toJson() and fromJson() for the stored form. Each test builds its own settings, so their order
// does not matter.
constexpr uint32_t ctrlAlt = KeyCombo::control | KeyCombo::option;
// Must stay equal to leftHalf's default: the tests below use it both as a combination to take away
// and as the one a reset brings back.
const KeyCombo ctrlAltLeft {123, ctrlAlt};
} // namespace

TEST(KeyCombo, Display)
{
    // Modifiers print in the fixed order Ctrl, Alt, Shift, Super, whatever order they were
    // combined in. The raw numbers are sums of bits: 6400 is 0x1900 (Ctrl, Alt, Super) and 6656 is
    // 0x1A00 (Ctrl, Alt, Shift). A key code without a name, such as 200, falls back to "Key 200".
    const std::pair<KeyCombo, QString> cases[] = {
        {{0, 6400}, "Ctrl+Alt+Super+A"},
        {{49, KeyCombo::shift}, "Shift+Space"},
        {{200, KeyCombo::command}, "Super+Key 200"},
        {{96, 0}, "F5"},
        {{126, 6656}, "Ctrl+Alt+Shift+↑"},
        {{51, ctrlAlt}, "Ctrl+Alt+Backspace"},
        {{36, 0}, "Enter"},
        {{53, KeyCombo::shift}, "Shift+Esc"},
        {{116, KeyCombo::control}, "Ctrl+Page Up"},
        {{115, KeyCombo::command}, "Super+Home"},
        {{92, ctrlAlt}, "Ctrl+Alt+Num 9"},
        {{90, 0}, "F20"},
        {{42, KeyCombo::control}, "Ctrl+\\"},
        {{29, KeyCombo::option}, "Alt+0"},
        {{19, KeyCombo::command | KeyCombo::shift}, "Shift+Super+2"},
    };
    for (const auto& [combo, text] : cases)
        EXPECT_EQ(combo.display(), text) << combo.keyCode;

    // The recorder's own shortcut reads like every other shortcut text.
    const GlobalHotKey::Shortcut recorder = GlobalHotKey::recorderShortcut();
    EXPECT_EQ(recorder.display, KeyCombo::make(recorder.keyCode, recorder.modifiers).display());
}

TEST(KeyCombo, MakeKeepsOnlyTheFourModifiers)
{
    EXPECT_EQ(KeyCombo::make(0, 0x400 | KeyCombo::command), (KeyCombo {0, KeyCombo::command}));
    // 0x1B00 is the four modifier bits together: 0x1000, 0x800, 0x200 and 0x100. The 0x400 bit of
    // the line above lies between them and is dropped.
    EXPECT_EQ(KeyCombo::make(7, 0xFFFFFFFF).modifiers, 0x1B00u);
}

TEST(KeyCombo, ValidGlobalShortcuts)
{
    // Shift alone is not enough for a letter key, but Ctrl, Alt or Super is. F5 (96) may stand
    // bare, while Esc (53) may not.
    const std::pair<KeyCombo, bool> cases[] = {
        {{0, KeyCombo::shift}, false},
        {{0, 0}, false},
        {{96, 0}, true},
        {{96, KeyCombo::shift}, true},
        {{0, KeyCombo::option}, true},
        {{0, KeyCombo::control}, true},
        {{0, KeyCombo::command}, true},
        {{53, 0}, false},
    };
    for (const auto& [combo, valid] : cases)
        EXPECT_EQ(combo.isValidGlobalShortcut(), valid) << combo.display().toStdString();
}

TEST(ShortcutSettings, EmptySettingsAreTheDefaults)
{
    const ShortcutSettings settings;
    EXPECT_TRUE(settings.isAllDefault());
    QSet<KeyCombo> seen;
    for (WA action : WindowActions::allCases()) {
        EXPECT_TRUE(settings.isDefault(action));
        // ASSERT rather than EXPECT, since the optional is dereferenced next.
        ASSERT_TRUE(settings.combo(action));
        EXPECT_EQ(*settings.combo(action), ShortcutSettings::defaults().value(action));
        seen.insert(*settings.combo(action));
    }
    // The set drops duplicates, so 22 entries from 22 actions means no two defaults collide.
    EXPECT_EQ(seen.size(), 22) << "defaults are pairwise different";
    EXPECT_EQ(settings.combo(WA::maximizeHeight)->display(), "Ctrl+Alt+Shift+↑");
    EXPECT_EQ(settings.combo(WA::previousDisplay)->display(), "Ctrl+Alt+Super+←");
    EXPECT_EQ(settings.combo(WA::maximize)->display(), "Ctrl+Alt+Enter");
}

TEST(ShortcutSettings, BindingTakesTheComboAwayAndResetTakesItBack)
{
    ShortcutSettings s;
    // A combination belongs to one action at a time: giving it to rightHalf leaves leftHalf with
    // none, which counts as a change from its default.
    s.set(ctrlAltLeft, WA::rightHalf);
    EXPECT_EQ(s.combo(WA::rightHalf), ctrlAltLeft);
    EXPECT_EQ(s.combo(WA::leftHalf), std::nullopt);
    EXPECT_FALSE(s.isDefault(WA::leftHalf));
    EXPECT_FALSE(s.isAllDefault());

    // Resetting works as a binding too: leftHalf takes its default back from rightHalf, which is
    // left with none rather than returning to its own default.
    s.reset(WA::leftHalf);
    EXPECT_EQ(s.combo(WA::leftHalf), ctrlAltLeft);
    EXPECT_TRUE(s.isDefault(WA::leftHalf));
    EXPECT_EQ(s.combo(WA::rightHalf), std::nullopt);
    EXPECT_FALSE(s.isDefault(WA::rightHalf));

    s.resetAll();
    EXPECT_TRUE(s.isAllDefault());
    EXPECT_EQ(s, ShortcutSettings());
}

TEST(ShortcutSettings, BindingOwnDefaultNoneAndUnusedCombos)
{
    ShortcutSettings s;
    s.set(KeyCombo {0, 6400}, WA::leftHalf); // unused elsewhere
    EXPECT_EQ(s.combo(WA::leftHalf), (KeyCombo {0, 6400}));
    for (WA action : WindowActions::allCases())
        EXPECT_EQ(s.isDefault(action), action != WA::leftHalf);

    // Binding an action to its own default removes the change instead of storing an equal one.
    s.set(ctrlAltLeft, WA::leftHalf); // its own default again
    EXPECT_TRUE(s.isAllDefault());

    // nullopt switches the shortcut off, which differs from the default.
    s.set(std::nullopt, WA::center);
    EXPECT_EQ(s.combo(WA::center), std::nullopt);
    EXPECT_FALSE(s.isDefault(WA::center));
    for (WA action : WindowActions::allCases()) {
        EXPECT_EQ(s.isDefault(action), action != WA::center);
    }
}

TEST(ShortcutSettings, StoredForm)
{
    // A null member means no shortcut, an absent one means the default.
    const auto decoded = ShortcutSettings::fromJson(
        R"({"changes":{"topLeft":null,"leftHalf":{"keyCode":0,"modifiers":6400}}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->combo(WA::topLeft), std::nullopt);
    EXPECT_EQ(decoded->combo(WA::leftHalf), (KeyCombo {0, 6400}));
    EXPECT_TRUE(decoded->isDefault(WA::rightHalf));

    // Round trip.
    EXPECT_EQ(ShortcutSettings::fromJson(decoded->toJson()), decoded);
    const QJsonObject changes = QJsonDocument::fromJson(decoded->toJson()).object().value("changes").toObject();
    EXPECT_TRUE(changes.value("topLeft").isNull());
    EXPECT_EQ(changes.value("leftHalf").toObject().value("modifiers").toInt(), 6400);

    // Modifiers are taken as stored, without masking.
    EXPECT_EQ(ShortcutSettings::fromJson(R"({"changes":{"center":{"keyCode":8,"modifiers":6145}}})")
                  ->combo(WA::center),
        (KeyCombo {8, 6145}));
}

TEST(ShortcutSettings, MalformedStoredFormFailsAsAWhole)
{
    // One bad entry rejects the whole text with nullopt. That covers a missing or non-object
    // "changes", an absent modifiers field, and a key code that is negative, fractional or a
    // string.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"changes":[]})",
        R"({"changes":{"leftHalf":{"keyCode":1}}})",
        R"({"changes":{"leftHalf":{"keyCode":-1,"modifiers":0}}})",
        R"({"changes":{"leftHalf":{"keyCode":"a","modifiers":0}}})",
        R"({"changes":{"leftHalf":{"keyCode":1.5,"modifiers":0}}})",
        R"({"changes":{"leftHalf":true}})",
    };
    for (const char* json : cases)
        EXPECT_FALSE(ShortcutSettings::fromJson(json)) << json;
}

TEST(ShortcutSettings, OverrideEqualToDefaultStaysNonDefault)
{
    // 6144 is 0x1800, Ctrl+Alt, so this entry repeats the default. Unlike set(), loading keeps it
    // as a change.
    const auto s = ShortcutSettings::fromJson(R"({"changes":{"leftHalf":{"keyCode":123,"modifiers":6144}}})");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isDefault(WA::leftHalf));
    EXPECT_EQ(s->combo(WA::leftHalf), ctrlAltLeft);
}

TEST(ShortcutSettings, UnknownMembersSurviveUntilResetAll)
{
    auto s = *ShortcutSettings::fromJson(R"({"changes":{"tileEverything":{"keyCode":1,"modifiers":256}}})");
    // A name that matches no action is kept but does not count as a change.
    EXPECT_TRUE(s.isAllDefault());
    s.set(KeyCombo {0, 6400}, WA::center);
    s.reset(WA::center);
    const auto kept = QJsonDocument::fromJson(s.toJson()).object().value("changes").toObject();
    EXPECT_TRUE(kept.contains("tileEverything"));
    s.resetAll();
    // Compared byte for byte: the output is compact, and "changes" is written even when empty.
    EXPECT_EQ(s.toJson(), QByteArray(R"({"changes":{}})"));
}
