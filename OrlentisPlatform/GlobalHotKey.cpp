// Hot keys as passive key grabs on the X root window. One connection of our
// own serves every hot key of the process; its socket is watched on the main
// thread, where key presses are matched to their hot key and its action runs.
#include "OrlentisPlatform/GlobalHotKey.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/KeyCodes.h"
#include "PortalShortcuts.h"
#include "OrlentisPlatform/X11Connection.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <limits>

namespace orlentis {

namespace {

constexpr uint32_t numLockKeysym = 0xff7f;
constexpr uint32_t superKeysyms[] = {0xffeb, 0xffec};
constexpr uint32_t altKeysyms[] = {0xffe9, 0xffea};

struct Grab {
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0; // X modifier mask without Lock and NumLock
    bool operator==(const Grab& other) const = default;
};

// Ids are never reused in a process, also not after a failed registration.
uint32_t takeNextId()
{
    static uint32_t nextId = 1;
    const uint32_t id = nextId;
    if (nextId < std::numeric_limits<uint32_t>::max())
        ++nextId;
    return id;
}

class HotKeyServer : public QObject {
public:
    static HotKeyServer* instance()
    {
        static QPointer<HotKeyServer> server;
        if (!server && QCoreApplication::instance())
            server = new HotKeyServer(QCoreApplication::instance());
        return server;
    }

    ~HotKeyServer() override
    {
        // Before the connection closes its socket.
        delete m_notifier;
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
    }

    bool add(uint32_t id, const GlobalHotKey::Shortcut& shortcut, std::function<void()> action)
    {
        if (!connectOnce())
            return false;
        const std::optional<Grab> grab = grabFor(shortcut);
        if (!grab)
            return false;
        // The server would grant the grab, but the keyboard acts first.
        if (keycodes::reservedByKeyboard(shortcut.keyCode, shortcut.modifiers, xkbRulesNames()))
            return false;
        // A combination this process holds already is refused like one held by another client.
        for (const Grab& held : std::as_const(m_grabs))
            if (held == *grab)
                return false;
        const bool grabbed = grabAllVariants(*grab);
        drainSoon();
        if (!grabbed)
            return false;
        m_grabs.insert(id, *grab);
        m_actions.insert(id, std::move(action));
        return true;
    }

    void remove(uint32_t id)
    {
        m_actions.remove(id);
        const auto it = m_grabs.constFind(id);
        if (it == m_grabs.constEnd())
            return;
        const Grab grab = *it;
        m_grabs.erase(it);
        if (m_connection) {
            for (uint16_t variant : lockVariants())
                xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | variant);
            sync();
            drainSoon();
        }
    }

private:
    explicit HotKeyServer(QObject* parent)
        : QObject(parent)
    {
    }

    // Connects on first use; false while no X server answers.
    bool connectOnce()
    {
        if (m_x11)
            return m_x11->answers();
        m_x11 = std::make_unique<X11Connection>();
        if (!m_x11->answers())
            return false;
        m_connection = m_x11->get();
        m_root = m_x11->root();
        m_symbols = xcb_key_symbols_alloc(m_connection);
        readModifierMasks();
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &HotKeyServer::drain);
        return true;
    }

    std::optional<xcb_keycode_t> keycodeFor(uint32_t keysym) const
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        std::optional<xcb_keycode_t> result;
        if (codes && codes[0] != XCB_NO_SYMBOL)
            result = codes[0];
        free(codes);
        return result;
    }

    // The modifier bits each key of `keysyms` sets, from the server's map.
    uint16_t maskOf(std::initializer_list<uint32_t> keysyms, uint16_t fallback) const
    {
        QList<xcb_keycode_t> wanted;
        for (uint32_t sym : keysyms)
            if (std::optional<xcb_keycode_t> code = keycodeFor(sym))
                wanted.append(*code);
        auto cookie = xcb_get_modifier_mapping(m_connection);
        xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(m_connection, cookie, nullptr);
        if (!reply)
            return fallback;
        uint16_t mask = 0;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code && wanted.contains(code))
                    mask |= uint16_t(1u << modifier);
            }
        free(reply);
        // Shift, Lock and Control are fixed; only Mod1…Mod5 count here.
        mask &= XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
        return mask ? mask : fallback;
    }

    void readModifierMasks()
    {
        m_numLockMask = maskOf({numLockKeysym}, XCB_MOD_MASK_2);
        m_superMask = maskOf({superKeysyms[0], superKeysyms[1]}, XCB_MOD_MASK_4);
        m_altMask = maskOf({altKeysyms[0], altKeysyms[1]}, XCB_MOD_MASK_1);
    }

    QByteArray xkbRulesNames()
    {
        static const char name[] = "_XKB_RULES_NAMES";
        auto* atom = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 1, sizeof name - 1, name),
            nullptr);
        const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        if (property == XCB_ATOM_NONE)
            return {};
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, property, XCB_ATOM_STRING, 0, 1024), nullptr);
        QByteArray value;
        if (reply && reply->format == 8)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    std::optional<Grab> grabFor(const GlobalHotKey::Shortcut& shortcut)
    {
        if (m_mappingChanged) {
            m_mappingChanged = false;
            readModifierMasks();
        }
        const std::optional<uint32_t> sym = keycodes::keysym(shortcut.keyCode);
        if (!sym)
            return std::nullopt;
        const std::optional<xcb_keycode_t> code = keycodeFor(*sym);
        if (!code)
            return std::nullopt;
        Grab grab;
        grab.keycode = *code;
        if (shortcut.modifiers & GlobalHotKey::command)
            grab.modifiers |= m_superMask;
        if (shortcut.modifiers & GlobalHotKey::shift)
            grab.modifiers |= XCB_MOD_MASK_SHIFT;
        if (shortcut.modifiers & GlobalHotKey::option)
            grab.modifiers |= m_altMask;
        if (shortcut.modifiers & GlobalHotKey::control)
            grab.modifiers |= XCB_MOD_MASK_CONTROL;
        return grab;
    }

    // The grab must hold with Caps Lock and Num Lock on or off.
    QList<uint16_t> lockVariants() const
    {
        QList<uint16_t> variants {0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)};
        std::sort(variants.begin(), variants.end());
        variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
        return variants;
    }

    // All variants or none: another client holding one of them (BadAccess)
    // refuses the whole combination.
    bool grabAllVariants(const Grab& grab)
    {
        QList<uint16_t> done;
        for (uint16_t variant : lockVariants()) {
            auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | variant, grab.keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                free(error);
                for (uint16_t undo : done)
                    xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | undo);
                sync();
                return false;
            }
            done.append(variant);
        }
        return true;
    }

    // A round trip: once it returns the server has carried out every request
    // before it, so a released combination is free for others at once.
    void sync()
    {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Waiting for a reply may have queued events inside xcb, which the socket
    // notifier would not report: look at them from the event loop.
    void drainSoon()
    {
        QMetaObject::invokeMethod(this, &HotKeyServer::drain, Qt::QueuedConnection);
    }

    void drain()
    {
        if (!m_connection)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                // A held key repeats as a release and a press with the same
                // time; skipping such presses runs the action once per real press.
                const auto released = m_lastRelease.constFind(press->detail);
                if (released == m_lastRelease.constEnd() || *released != press->time)
                    keyPressed(*press);
            } else if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                m_lastRelease.insert(release->detail, release->time);
            } else if (type == XCB_MAPPING_NOTIFY) {
                // No round trip here: while another client holds the server
                // it would stall the main thread. The next registration reads
                // the new map.
                xcb_refresh_keyboard_mapping(m_symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
                m_mappingChanged = true;
            }
            free(event);
        }
        if (xcb_connection_has_error(m_connection) && m_notifier)
            m_notifier->setEnabled(false);
    }

    void keyPressed(const xcb_key_press_event_t& event)
    {
        const uint16_t modifiers = event.state & 0xff & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
        const Grab pressed {event.detail, modifiers};
        for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
            if (it.value() != pressed)
                continue;
            // A copy: the action may unregister itself or register others.
            const std::function<void()> action = m_actions.value(it.key());
            if (action)
                action();
            return;
        }
    }

    std::unique_ptr<X11Connection> m_x11;
    xcb_connection_t* m_connection = nullptr; // m_x11's, once it answers
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    uint16_t m_numLockMask = XCB_MOD_MASK_2;
    uint16_t m_superMask = XCB_MOD_MASK_4;
    uint16_t m_altMask = XCB_MOD_MASK_1;
    bool m_mappingChanged = false;
    QHash<xcb_keycode_t, xcb_timestamp_t> m_lastRelease; // time of each key's last release
    QHash<uint32_t, Grab> m_grabs;
    QHash<uint32_t, std::function<void()>> m_actions;
};

uint32_t clampToUnsigned32(int64_t value)
{
    return uint32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

} // namespace

GlobalHotKey::Shortcut::Shortcut(int64_t keyCode, int64_t modifiers, QString display)
    : keyCode(clampToUnsigned32(keyCode))
    , modifiers(clampToUnsigned32(modifiers))
    , display(std::move(display))
{
}

size_t qHash(const GlobalHotKey::Shortcut& shortcut, size_t seed)
{
    return qHashMulti(seed, shortcut.keyCode, shortcut.modifiers, shortcut.display);
}

GlobalHotKey::Shortcut GlobalHotKey::recorderShortcut()
{
    constexpr uint32_t keyCode = 19;
    constexpr uint32_t modifiers = command | shift;
    return Shortcut(keyCode, modifiers, keycodes::shortcutText(keyCode, modifiers));
}

bool GlobalHotKey::isAvailable()
{
    if (DesktopSession::isWayland())
        return PortalShortcuts::isOffered();
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::create(const Shortcut& shortcut, std::function<void()> action, const QString& description)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    const uint32_t id = takeNextId();
    // On Wayland an X grab would see keys only while an X client has the
    // focus: the desktop's portal binds the shortcut, where it offers that.
    if (DesktopSession::isWayland()) {
        PortalShortcuts* portal = PortalShortcuts::isOffered() ? PortalShortcuts::instance() : nullptr;
        if (!portal)
            return nullptr;
        portal->add(id, shortcut, std::move(action), description);
        return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(id));
    }
    HotKeyServer* server = HotKeyServer::instance();
    if (!server || !server->add(id, shortcut, std::move(action)))
        return nullptr;
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(id));
}

GlobalHotKey::GlobalHotKey(uint32_t id)
    : m_id(id)
{
}

GlobalHotKey::~GlobalHotKey() = default;

void GlobalHotKey::unregister()
{
    if (!m_registered)
        return;
    m_registered = false;
    if (DesktopSession::isWayland()) {
        if (PortalShortcuts* portal = PortalShortcuts::instance())
            portal->remove(m_id);
        return;
    }
    if (HotKeyServer* server = HotKeyServer::instance())
        server->remove(m_id);
}

} // namespace orlentis
