// The window manager's stored shortcuts (windows.shortcuts) and the X
// server's keyboard rules they are checked against: whatever reads writes
// back to the same settings, every combination it binds has a text and a
// key mapping that answer, and changing a binding keeps each combination on
// one action at most.
#include "FuzzSupport.h"
#include "OrlentisPlatform/KeyCodes.h"
#include "WindowsOps/ShortcutSettings.h"

using namespace orlentis;

namespace {

void checkCombos(const ShortcutSettings& settings, const QByteArray& rules)
{
    for (const WindowAction action : WindowActions::allCases()) {
        const std::optional<KeyCombo> combo = settings.combo(action);
        if (!combo)
            continue;
        fuzzing::require(!combo->display().isEmpty(), "a combination has a text");
        combo->isValidGlobalShortcut();
        keycodes::keysym(combo->keyCode);
        // Keypad keys share their Qt keys with the main row, which a Qt key finds.
        if (const auto key = keycodes::qtKey(combo->keyCode)) {
            const auto code = keycodes::fromQtKey(*key);
            fuzzing::require(code && keycodes::qtKey(*code) == key, "a Qt key maps back to a key code");
        }
        keycodes::reservedByKeyboard(combo->keyCode, combo->modifiers, rules);
    }
}

// How many actions hold `combo`.
int holders(const ShortcutSettings& settings, const KeyCombo& combo)
{
    int count = 0;
    for (const WindowAction action : WindowActions::allCases())
        count += settings.combo(action) == combo;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzing::bytes(data, size);
    // The same bytes as the root window's _XKB_RULES_NAMES.
    keycodes::reservedByKeyboard(51, KeyCombo::control | KeyCombo::option, bytes);
    std::optional<ShortcutSettings> settings = ShortcutSettings::fromJson(bytes);
    if (!settings)
        return 0;
    const std::optional<ShortcutSettings> again = ShortcutSettings::fromJson(settings->toJson());
    fuzzing::require(again && *again == *settings, "stored shortcuts read back the same");
    checkCombos(*settings, bytes);

    // Taking the first stored combination for another action, then giving
    // every action its default back.
    const auto& actions = WindowActions::allCases();
    for (size_t i = 0; i < actions.size(); ++i) {
        const std::optional<KeyCombo> combo = settings->combo(actions[i]);
        if (!combo)
            continue;
        const WindowAction other = actions[(i + 1) % actions.size()];
        settings->set(combo, other);
        fuzzing::require(holders(*settings, *combo) == 1 && settings->combo(other) == combo, "a combination on one action");
        break;
    }
    checkCombos(*settings, bytes);
    for (const WindowAction action : actions)
        settings->reset(action);
    fuzzing::require(settings->isAllDefault(), "every action back at its default");
    return 0;
}
