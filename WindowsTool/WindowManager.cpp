// The window manager's controller; see WindowManager.h.
#include "WindowsTool/WindowManager.h"

#include "OrlentisCore/StoredValue.h"
#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/KeyCodes.h"
#include "OrlentisPlatform/PermissionCenter.h"
#include "WindowsOps/WindowLayout.h"
#include "WindowsOps/X11WindowAccess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMap>
#include <QPointer>
#include <QSettings>

#include <map>

namespace orlentis {

namespace {

// Turns key combinations into moves of the frontmost process's focused window. registerShortcuts
// gives each action with a combination a hot key, which leads through performOnFrontmost and
// perform to moveWindow; m_history remembers the moves so that restore can undo them. Changes to
// the shortcuts pass through changeSettings, which stores them and registers the hot keys again.
// While an action is being recorded no hot keys are registered, and KeyMonitor hands key presses
// to handleRecordedKey instead. The constructor only loads settings; start begins following other
// processes and registers the hot keys.
const QString enabledKey = QStringLiteral("windows.shortcutsEnabled");
const QString shortcutsKey = QStringLiteral("windows.shortcuts");

// Key codes of Backspace (the Mac "Delete"), Delete ("Forward Delete") and
// Escape.
constexpr uint32_t deleteKey = 51;
constexpr uint32_t forwardDeleteKey = 117;
constexpr uint32_t escapeKey = 53;

// Owns the registered hot keys and finds them by id, which serves as the handle given to the
// manager. Each one is unregistered before its object is destroyed.
class GlobalHotKeys : public WindowManager::HotKeys {
public:
    ~GlobalHotKeys() override
    {
        for (auto& [id, hotKey] : m_hotKeys)
            hotKey->unregister();
    }

    std::optional<uint32_t> add(const GlobalHotKey::Shortcut& shortcut, std::function<void()> action) override
    {
        auto hotKey = GlobalHotKey::create(shortcut, std::move(action));
        // No hot key means the combination was refused; registerShortcuts then counts its action
        // as unavailable.
        if (!hotKey)
            return std::nullopt;
        // Read before the move, which leaves hotKey empty; the id is still needed for the return
        // value.
        const uint32_t id = hotKey->id();
        m_hotKeys.emplace(id, std::move(hotKey));
        return id;
    }

    void remove(uint32_t handle) override
    {
        auto it = m_hotKeys.find(handle);
        // An unknown handle is ignored, so removing the same one twice does nothing.
        if (it == m_hotKeys.end())
            return;
        it->second->unregister();
        m_hotKeys.erase(it);
    }

private:
    std::map<uint32_t, std::unique_ptr<GlobalHotKey>> m_hotKeys;
};

} // namespace

// While recording: takes every key press addressed to this application.
class WindowManager::KeyMonitor : public QObject {
public:
    explicit KeyMonitor(WindowManager* manager)
        : m_manager(manager)
    {
        // A filter on the application object sees events before the widgets they are meant for. It
        // stays in place exactly as long as this object lives, so creating and resetting the
        // monitor switches the capture on and off.
        qApp->installEventFilter(this);
    }
    ~KeyMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep the application's own shortcuts from taking the key.
            event->accept();
            // Once the override is accepted, Qt sends the key as an ordinary KeyPress, which is
            // taken below.
            return true;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // This call may end the recording and thereby destroy this monitor, so no member may be
        // used after it.
        return m_manager->handleRecordedKey(key->key(), key->modifiers());
    }

private:
    WindowManager* m_manager;
};

const QList<WindowManager::Group>& WindowManager::groups()
{
    using WA = WindowAction;
    static const QList<Group> list {
        {QStringLiteral("Halves"), {WA::leftHalf, WA::rightHalf, WA::topHalf, WA::bottomHalf}},
        {QStringLiteral("Quarters"), {WA::topLeft, WA::topRight, WA::bottomLeft, WA::bottomRight}},
        {QStringLiteral("Thirds"),
            {WA::leftThird, WA::centerThird, WA::rightThird, WA::leftTwoThirds, WA::centerTwoThirds,
                WA::rightTwoThirds}},
        {QStringLiteral("Size"), {WA::maximize, WA::maximizeHeight, WA::center, WA::larger, WA::smaller, WA::restore}},
        {QStringLiteral("Displays"), {WA::nextDisplay, WA::previousDisplay}},
    };
    return list;
}

// Under Wayland there is no window access at all, so m_windows stays null and the other methods
// must check it. The flag set in the body is in place before start registers anything.
WindowManager::WindowManager(QObject* parent)
    : WindowManager(DesktopSession::isWayland() ? nullptr : X11WindowAccess::connect(), std::make_unique<GlobalHotKeys>(), parent)
{
    // An X server beside Wayland (XWayland) would reach only X clients.
    m_outOfReach = DesktopSession::isWayland();
}

void WindowManager::setOtherWindowsOutOfReach(bool outOfReach)
{
    const bool changed = outOfReach != m_outOfReach;
    m_outOfReach = outOfReach;
    // Done even when the value is the same; only the signal depends on a change, and it comes
    // after the hot keys are up to date.
    registerShortcuts();
    if (changed)
        emit otherWindowsOutOfReachChanged(outOfReach);
}

// windows may be null, and actions then only beep. hotKeys must not be null, as it is used without
// a check.
WindowManager::WindowManager(std::unique_ptr<WindowAccess> windows, std::unique_ptr<HotKeys> hotKeys,
    QObject* parent)
    : QObject(parent)
    , m_windows(std::move(windows))
    , m_hotKeyRegistry(std::move(hotKeys))
{
    QSettings store;
    // Without a usable stored value the shortcuts are on.
    m_shortcutsEnabled = storedBool(store.value(enabledKey)).value_or(true);
    const QVariant stored = store.value(shortcutsKey);
    if (stored.isValid()) {
        // Unreadable settings are ignored; the next change overwrites them.
        if (auto decoded = ShortcutSettings::fromJson(stored.toByteArray()))
            m_settings = *decoded;
    }
    // X reuses window ids: a frame remembered for a closed window must never
    // be given to a new window that happens to get its id.
    if (m_windows)
        m_windows->setDestroyHandler([this](const AXWindow& window) { m_history.forget(window); });
}

WindowManager::~WindowManager()
{
    // The event filter goes first, so no key press can reach a manager that is being taken apart.
    m_keyMonitor.reset();
    for (uint32_t handle : std::as_const(m_hotKeys))
        m_hotKeyRegistry->remove(handle);
}

void WindowManager::setShortcutsEnabled(bool enabled)
{
    const bool changed = enabled != m_shortcutsEnabled;
    m_shortcutsEnabled = enabled;
    QSettings().setValue(enabledKey, enabled);
    registerShortcuts();
    if (changed)
        emit shortcutsEnabledChanged(enabled);
}

void WindowManager::setSettings(const ShortcutSettings& settings)
{
    changeSettings([&](ShortcutSettings& s) { s = settings; });
}

// The change is applied to a copy, which is then compared with the current settings to decide
// about settingsChanged. Saving and registering happen in either case, so a combination refused
// earlier gets another try. Since registering comes before the signal, unavailableChanged may be
// emitted before settingsChanged; m_settings is already new by then.
void WindowManager::changeSettings(const std::function<void(ShortcutSettings&)>& change)
{
    ShortcutSettings next = m_settings;
    change(next);
    const bool changed = next != m_settings;
    m_settings = std::move(next);
    saveShortcuts();
    if (changed)
        emit settingsChanged();
}

void WindowManager::saveShortcuts()
{
    QSettings().setValue(shortcutsKey, m_settings.toJson());
    registerShortcuts();
}

void WindowManager::setRecording(std::optional<WindowAction> action)
{
    // stopRecording also runs when nothing is being recorded, for instance whenever the
    // application becomes inactive; this keeps it from registering all hot keys again.
    if (action == m_recording)
        return;
    // Must be set before registerShortcuts, which reads it: a value withdraws the hot keys,
    // nullopt brings them back.
    m_recording = action;
    // No hot key may catch the combination being recorded.
    registerShortcuts();
    emit recordingChanged();
}

void WindowManager::setUnavailable(QSet<WindowAction> actions)
{
    if (actions == m_unavailable)
        return;
    m_unavailable = std::move(actions);
    emit unavailableChanged();
}

void WindowManager::start()
{
    // A second call would connect to the application's state changes twice.
    if (m_started)
        return;
    m_started = true;
    const int32_t self = int32_t(QCoreApplication::applicationPid());
    if (m_windows) {
        // This process is left out here and in the handler below, so m_lastOtherApp keeps the last
        // foreign process while the user works in this application's own window.
        if (const auto front = m_windows->frontmostProcess(); front && *front != self)
            m_lastOtherApp = *front;
        // The handler is kept by m_windows and may be called later, so it checks that the manager
        // still exists.
        QPointer<WindowManager> guard(this);
        m_windows->setActivationHandler([guard, self](int32_t pid) {
            if (guard && pid != self)
                guard->m_lastOtherApp = pid;
        });
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                applicationDidResignActive();
        });
    }
    registerShortcuts();
}

// Rebuilds the whole registration from the current settings and flags, so callers only change
// their state and call this. Earlier handles are removed first; otherwise an unchanged combination
// would be registered twice.
void WindowManager::registerShortcuts()
{
    for (uint32_t handle : std::as_const(m_hotKeys))
        m_hotKeyRegistry->remove(handle);
    m_hotKeys.clear();
    if (!m_shortcutsEnabled || m_recording || m_outOfReach) {
        // With nothing registered nothing was refused, so old marks are cleared.
        setUnavailable({});
        return;
    }
    QSet<WindowAction> refused;
    QPointer<WindowManager> guard(this);
    for (WindowAction action : WindowActions::allCases()) {
        const auto combo = m_settings.combo(action);
        // An action without a combination is neither registered nor counted as unavailable.
        if (!combo)
            continue;
        const GlobalHotKey::Shortcut shortcut(combo->keyCode, combo->modifiers, combo->display());
        const auto handle = m_hotKeyRegistry->add(shortcut, [guard, action] {
            if (guard)
                guard->performOnFrontmost(action);
        });
        if (handle)
            m_hotKeys.append(*handle);
        else
            refused.insert(action);
    }
    // Passed on once after the loop, so listeners see one change and not one for each refused
    // action.
    setUnavailable(std::move(refused));
}

void WindowManager::beep()
{
    if (m_windows)
        m_windows->beep();
    else
        QApplication::beep();
}

void WindowManager::performOnFrontmost(WindowAction action)
{
    perform(action, m_windows ? m_windows->frontmostProcess() : std::nullopt);
}

// Goes from permission to process, window, frame and target, and stops with a beep at the first
// one missing. Nothing is moved or recorded before all of them are known.
void WindowManager::perform(WindowAction action, std::optional<int32_t> pid)
{
    if (PermissionCenter::status(Permission::accessibility) != PermissionStatus::granted) {
        beep();
        // Asked again so the user learns what is missing; the action is not
        // performed even when the answer is yes.
        PermissionCenter::request(Permission::accessibility, this, [](bool) {});
        return;
    }
    if (!pid || !m_windows) {
        beep();
        return;
    }
    const auto window = m_windows->focused(*pid);
    if (!window) {
        beep();
        return;
    }
    const auto frame = m_windows->frame(*window);
    if (!frame) {
        beep();
        return;
    }
    if (action == WindowAction::restore) {
        const auto original = m_history.takeOriginal(*window);
        if (!original) {
            beep();
            return;
        }
        // The move back is not remembered, so restoring doesn't count as a new move in the
        // history.
        moveWindow(*window, *frame, *original, false);
        return;
    }
    const auto target = WindowLayout::target(action, *frame, m_windows->visibleFrames());
    if (!target) {
        beep();
        return;
    }
    moveWindow(*window, *frame, *target, true);
}

void WindowManager::moveWindow(const AXWindow& window, const WindowRect& from, const WindowRect& to, bool remember)
{
    // Recorded at once, so an action pressed before the window manager
    // answered continues the chain; corrected below by what the window took.
    if (remember)
        m_history.recordMove(window, from, to);
    QPointer<WindowManager> guard(this);
    // Everything is captured by value, because the answer may come after this method has returned
    // and its reference parameters are gone.
    m_windows->setFrame(window, to, [guard, window, from, to, remember](std::optional<WindowRect> applied) {
        // No answer: the window is gone or another action took over.
        if (!guard || !applied)
            return;
        // A request for the frame the window already has is no failure, hence the second
        // condition. A window at x = 100 asked to go to 0 that answers with 100 counts as unmoved
        // and causes a beep.
        const bool unmoved = *applied == from && from != to;
        // For example, a window asked to be 640 wide that settles at 800 gets a second record from
        // the 640 frame to the 800 one, so the history ends with the frame it really has.
        if (remember && *applied != to) {
            // What the window accepted, so a chain of moves stays intact when
            // it adjusted the frame it was given.
            guard->m_history.recordMove(window, to, *applied);
        }
        if (unmoved)
            guard->beep();
    });
}

void WindowManager::toggleRecording(WindowAction action)
{
    // Kept before stopRecording clears it. Toggling leftHalf while leftHalf is recording only
    // stops; toggling rightHalf stops leftHalf and then starts rightHalf, which emits
    // recordingChanged twice.
    const auto previous = m_recording;
    stopRecording();
    if (previous == action)
        return;
    setRecording(action);
    m_keyMonitor = std::make_unique<KeyMonitor>(this);
}

void WindowManager::stopRecording()
{
    m_keyMonitor.reset();
    setRecording(std::nullopt);
}

void WindowManager::applicationDidResignActive()
{
    // Key presses now go to another application, so the recording could not be finished from here,
    // and the hot keys would stay withdrawn.
    stopRecording();
}

void WindowManager::resetShortcut(WindowAction action)
{
    changeSettings([&](ShortcutSettings& s) { s.reset(action); });
}

void WindowManager::resetShortcuts()
{
    changeSettings([](ShortcutSettings& s) { s.resetAll(); });
}

// Returns true when the key is used up, which keeps it from the focused widget; during a recording
// that goes for every key. A refused key leaves the recording running so the user can try again,
// while a valid combination, a clearing key or Escape ends it.
bool WindowManager::handleRecordedKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_recording)
        return false;
    const WindowAction action = *m_recording;
    const auto combo = keyComboFromQtKey(qtKey, modifiers);
    // Either a lone modifier, which is silently waited out, or a key without a code, which causes
    // a beep.
    if (!combo) {
        // A modifier pressed on its own is the start of a combination.
        const bool modifierKey = qtKey == Qt::Key_Control || qtKey == Qt::Key_Shift || qtKey == Qt::Key_Alt
            || qtKey == Qt::Key_Meta || qtKey == Qt::Key_Super_L || qtKey == Qt::Key_Super_R
            || qtKey == Qt::Key_AltGr || qtKey == Qt::Key_CapsLock || qtKey == Qt::Key_NumLock
            || qtKey == Qt::Key_Hyper_L || qtKey == Qt::Key_Hyper_R;
        if (!modifierKey)
            beep();
        return true;
    }
    // Stores "no shortcut" for the action, which is different from resetting it. Held modifiers
    // rule this out, so Ctrl+Backspace goes on to the validity check and may itself become a
    // shortcut.
    if (combo->modifiers == 0 && (combo->keyCode == deleteKey || combo->keyCode == forwardDeleteKey)) {
        changeSettings([&](ShortcutSettings& s) { s.set(std::nullopt, action); });
        stopRecording();
        return true;
    }
    // Leaves the settings as they were. Like the clearing keys, it is handled before the validity
    // check, so it works whatever that check says about a key without modifiers.
    if (combo->modifiers == 0 && combo->keyCode == escapeKey) {
        stopRecording();
        return true;
    }
    if (!combo->isValidGlobalShortcut()) {
        beep();
        return true;
    }
    // m_recording is still set here, so changeSettings saves the combination but registers no hot
    // keys. stopRecording clears it and registers them, including the new one.
    changeSettings([&](ShortcutSettings& s) { s.set(*combo, action); });
    stopRecording();
    return true;
}

// Translates a Qt key and its modifiers into a key code and modifier bits, or nullopt when the key
// has no code. Shift+1 on a US keyboard arrives as Key_Exclam with Shift: the table turns it into
// Key_1, the Shift bit stays, and the result is Shift+1 and not Shift+!.
std::optional<KeyCombo> keyComboFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Qt names the symbol a key types with Shift held; shortcuts name the key.
    static const QMap<int, int> unshifted {
        {Qt::Key_Exclam, Qt::Key_1},
        {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},
        {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},
        {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus},
        {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
        {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
        {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period},
        {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_Bar, Qt::Key_Backslash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
        {Qt::Key_Backtab, Qt::Key_Tab},
    };
    // Keypad keys have codes of their own.
    static const QMap<int, uint32_t> keypad {
        {Qt::Key_0, 82},
        {Qt::Key_1, 83},
        {Qt::Key_2, 84},
        {Qt::Key_3, 85},
        {Qt::Key_4, 86},
        {Qt::Key_5, 87},
        {Qt::Key_6, 88},
        {Qt::Key_7, 89},
        {Qt::Key_8, 91},
        {Qt::Key_9, 92},
        {Qt::Key_Plus, 69},
        {Qt::Key_Minus, 78},
        {Qt::Key_Asterisk, 67},
        {Qt::Key_Slash, 75},
        {Qt::Key_Period, 65},
        {Qt::Key_Equal, 81},
        {Qt::Key_Clear, 71},
        {Qt::Key_Enter, 76},
    };
    const uint32_t bits = keycodes::fromQtModifiers(modifiers);
    // Looked up with the key as Qt names it, before the Shift table is applied: the keypad's plus
    // gets 69 here, whereas Key_Plus from the main block becomes Key_Equal below. Keypad keys
    // missing from the table fall through to the general lookup.
    if (modifiers & Qt::KeypadModifier) {
        if (const auto it = keypad.constFind(qtKey); it != keypad.constEnd())
            return KeyCombo::make(*it, bits);
    }
    // A key that isn't in the table is its own default and is looked up unchanged.
    const auto code = keycodes::fromQtKey(unshifted.value(qtKey, qtKey));
    if (!code)
        return std::nullopt;
    return KeyCombo::make(*code, bits);
}

} // namespace orlentis
