// System-wide key combinations: each registered combination runs its action
// on the main thread whatever application is in front. On X11 the key is
// grabbed on the root window through a connection of our own.
//
// Key codes and modifier masks are those shortcuts are stored with: the
// classic virtual key codes of Apple keyboards (19 is the 2 key of the main
// row) and the command/shift/option/control bits below. The X layer maps them
// to keysyms and to Super, Shift, Alt and Control.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace orlentis {

class GlobalHotKey {
public:
    enum Modifier : uint32_t {
        command = 256,
        shift = 512,
        option = 2048,
        control = 4096,
    };

    struct Shortcut {
        uint32_t keyCode = 0;
        uint32_t modifiers = 0;
        QString display; // how the combination is shown, for instance "Shift+Super+2"

        Shortcut() = default;
        // Numbers outside 0…4294967295 are clamped into that range.
        Shortcut(int64_t keyCode, int64_t modifiers, QString display);
        bool operator==(const Shortcut& other) const = default;
    };

    // The recorder's start-or-stop shortcut, Shift+Super+2.
    static Shortcut recorderShortcut();

    // Registers `shortcut` and returns its hot key, or nullptr when the system
    // refuses it (no X server, a key without a counterpart here, or another
    // client already holding the combination). Main thread only. Every call
    // takes a new id, also when it fails. On Wayland the desktop's
    // GlobalShortcuts portal binds it under `description` (the desktop may
    // ask the user first, and has the last word on the keys); without that
    // portal it is refused.
    static std::unique_ptr<GlobalHotKey> create(const Shortcut& shortcut, std::function<void()> action,
        const QString& description = {});
    // Whether this session lets applications have system-wide shortcuts at
    // all: an X session, or a Wayland desktop with the GlobalShortcuts portal.
    static bool isAvailable();

    // Destroying a hot key does not unregister it: the combination stays
    // grabbed and its action keeps running until unregister() or process end.
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // Releases the grab and forgets the action; calling it again does nothing.
    void unregister();

    uint32_t id() const { return m_id; }
    bool isRegistered() const { return m_registered; }

private:
    explicit GlobalHotKey(uint32_t id);
    uint32_t m_id;
    bool m_registered = true;
};

// Combines key code, modifiers and display text, in that order.
size_t qHash(const GlobalHotKey::Shortcut& shortcut, size_t seed = 0);

} // namespace orlentis
