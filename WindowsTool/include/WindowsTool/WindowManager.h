// The window manager's controller: one per process, on the main thread. It
// keeps the shortcut settings, registers one global hot key per window action,
// performs actions on the focused window of an application, remembers frames
// for `restore`, records new key combinations from the keyboard and follows
// which other application was used last.
#pragma once

#include "OrlentisPlatform/GlobalHotKey.h"
#include "WindowsOps/AXWindow.h"
#include "WindowsOps/RestoreMemory.h"
#include "WindowsOps/ShortcutSettings.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

class WindowManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shortcutsEnabled READ shortcutsEnabled WRITE setShortcutsEnabled NOTIFY shortcutsEnabledChanged)

public:
    // System-wide hot keys as the manager uses them; the application's are
    // GlobalHotKey, tests use a fake.
    class HotKeys {
    public:
        virtual ~HotKeys() = default;
        // A handle for the registered combination, or none when refused.
        virtual std::optional<uint32_t> add(const GlobalHotKey::Shortcut& shortcut, std::function<void()> action) = 0;
        virtual void remove(uint32_t handle) = 0;
    };

    // A heading of the page and the actions shown under it.
    struct Group {
        QString title;
        QList<WindowAction> actions;
    };
    // Halves, Quarters, Thirds, Size and Displays: every action once.
    static const QList<Group>& groups();

    // The application's manager: X11 window access and GlobalHotKey. Loads the
    // stored settings; registers nothing until start().
    explicit WindowManager(QObject* parent = nullptr);
    // `windows` may be null (no X11 desktop): every action then beeps.
    WindowManager(std::unique_ptr<WindowAccess> windows, std::unique_ptr<HotKeys> hotKeys, QObject* parent = nullptr);
    ~WindowManager() override;

    bool shortcutsEnabled() const { return m_shortcutsEnabled; }
    // Stores the value and registers the hot keys again, also when unchanged.
    void setShortcutsEnabled(bool enabled);

    const ShortcutSettings& settings() const { return m_settings; }
    // Stores the settings and registers the hot keys again, also when unchanged.
    void setSettings(const ShortcutSettings& settings);

    // The action whose new shortcut is being recorded.
    std::optional<WindowAction> recording() const { return m_recording; }
    // On Wayland no client may move other applications' windows: the manager
    // then registers no shortcuts and acts on nothing, and its page says so
    // in place of its controls. The application's manager knows it from the
    // session.
    bool otherWindowsOutOfReach() const { return m_outOfReach; }
    void setOtherWindowsOutOfReach(bool outOfReach);

    // Actions whose hot key could not be registered at the last registration.
    const QSet<WindowAction>& unavailable() const { return m_unavailable; }
    // The last application other than this one that was active.
    std::optional<int32_t> lastOtherApp() const { return m_lastOtherApp; }

    // Follows application switches and registers the hot keys; only the first
    // call does anything.
    void start();
    // Replaces every hot key by the current set.
    void registerShortcuts();

    // Performs `action` on the focused window of process `pid`. Every failure
    // is answered with the system beep only.
    void perform(WindowAction action, std::optional<int32_t> pid);
    // What each hot key does: `action` on the active application's window.
    void performOnFrontmost(WindowAction action);

    // Starts recording a combination for `action`, or cancels the recording
    // when it is already for `action`.
    void toggleRecording(WindowAction action);
    // Ends any recording without changing a shortcut.
    void stopRecording();
    void resetShortcut(WindowAction action);
    void resetShortcuts();

    // A key pressed while recording (Qt key and modifiers); returns whether
    // the press was taken, which it always is while recording.
    bool handleRecordedKey(int qtKey, Qt::KeyboardModifiers modifiers);

    // This application stopped being the active one.
    void applicationDidResignActive();

signals:
    void shortcutsEnabledChanged(bool enabled);
    void settingsChanged();
    void recordingChanged();
    void unavailableChanged();
    void otherWindowsOutOfReachChanged(bool outOfReach);

private:
    class KeyMonitor;

    void setRecording(std::optional<WindowAction> action);
    void setUnavailable(QSet<WindowAction> actions);
    void changeSettings(const std::function<void(ShortcutSettings&)>& change);
    void saveShortcuts();
    void beep();
    // Gives the window its new frame without waiting for the window manager;
    // `remember` keeps the move for `restore`. A frame the window did not take
    // is answered with the beep once the wait is over.
    void moveWindow(const AXWindow& window, const WindowRect& from, const WindowRect& to, bool remember);

    bool m_shortcutsEnabled = true;
    bool m_outOfReach = false;
    ShortcutSettings m_settings;
    std::optional<WindowAction> m_recording;
    QSet<WindowAction> m_unavailable;
    QList<uint32_t> m_hotKeys;
    std::unique_ptr<KeyMonitor> m_keyMonitor;
    std::optional<int32_t> m_lastOtherApp;
    bool m_started = false;
    RestoreMemory<AXWindow> m_history;

    std::unique_ptr<WindowAccess> m_windows;
    std::unique_ptr<HotKeys> m_hotKeyRegistry;
};

// The key code and modifier bits of a key event, or none for a key that
// cannot be part of a shortcut (a modifier on its own, an unknown key).
std::optional<KeyCombo> keyComboFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace orlentis
