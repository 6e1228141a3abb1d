// EWMH and RandR behind WindowAccess. Frames are outer frames: the client
// window plus the window manager's decoration (_NET_FRAME_EXTENTS), less the
// invisible margins that client-side decorated windows draw around themselves
// (_GTK_FRAME_EXTENTS).
#include "WindowsOps/X11WindowAccess.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orlentis {

// The room a window's frame takes on each side: the window manager's frame
// (_NET_FRAME_EXTENTS) or a client-side decoration's shadow (_GTK_FRAME_EXTENTS).
struct FrameExtents {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

namespace {

// How long a window that moved must keep still to count as settled.
constexpr qint64 settledAfterMs = 100;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw)
{
    return Reply<T>(raw, &std::free);
}

WindowRect intersection(const WindowRect& a, const WindowRect& b)
{
    const double left = std::max(a.minX(), b.minX());
    const double top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::min(a.maxY(), b.maxY());
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

} // namespace

struct X11WindowAccess::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh {};
    bool ewmhReady = false;
    int screenNumber = 0;
    xcb_window_t root = 0;
    xcb_atom_t gtkFrameExtents = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection()
    {
        notifier.reset();
        if (ewmhReady)
            xcb_ewmh_connection_wipe(&ewmh);
        if (connection)
            xcb_disconnect(connection);
    }

    std::optional<int32_t> pidOf(xcb_window_t window)
    {
        if (window == XCB_WINDOW_NONE)
            return std::nullopt;
        uint32_t pid = 0;
        if (!xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &pid, nullptr) || pid == 0)
            return std::nullopt;
        return int32_t(pid);
    }

    xcb_window_t activeWindow()
    {
        xcb_window_t active = XCB_WINDOW_NONE;
        if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber), &active,
                nullptr))
            return XCB_WINDOW_NONE;
        return active;
    }

    bool hasState(xcb_window_t window, std::initializer_list<xcb_atom_t> states)
    {
        xcb_ewmh_get_atoms_reply_t reply;
        if (!xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, window), &reply, nullptr))
            return false;
        bool found = false;
        for (uint32_t i = 0; i < reply.atoms_len && !found; ++i)
            found = std::find(states.begin(), states.end(), reply.atoms[i]) != states.end();
        xcb_ewmh_get_atoms_reply_wipe(&reply);
        return found;
    }

    FrameExtents frameExtents(xcb_window_t window)
    {
        xcb_ewmh_get_extents_reply_t e {};
        if (!xcb_ewmh_get_frame_extents_reply(&ewmh, xcb_ewmh_get_frame_extents(&ewmh, window), &e, nullptr))
            return {};
        return {int32_t(e.left), int32_t(e.right), int32_t(e.top), int32_t(e.bottom)};
    }

    FrameExtents clientSideExtents(xcb_window_t window)
    {
        if (gtkFrameExtents == XCB_ATOM_NONE)
            return {};
        auto r = reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, gtkFrameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 16)
            return {};
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    }
};

std::unique_ptr<X11WindowAccess> X11WindowAccess::connect(const QString& displayName)
{
    auto x = std::make_unique<Connection>();
    const QByteArray name = displayName.toLocal8Bit();
    x->connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &x->screenNumber);
    if (!x->connection || xcb_connection_has_error(x->connection))
        return nullptr;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(x->connection, &x->ewmh);
    if (!cookies || !xcb_ewmh_init_atoms_replies(&x->ewmh, cookies, nullptr))
        return nullptr;
    x->ewmhReady = true;
    x->root = x->ewmh.screens[x->screenNumber]->root;
    // No window manager is asked for here: one that starts after us (this
    // application may be started at login before it) is found by every call.

    const char gtkName[] = "_GTK_FRAME_EXTENTS";
    if (auto atom = reply(xcb_intern_atom_reply(
            x->connection, xcb_intern_atom(x->connection, 0, sizeof gtkName - 1, gtkName), nullptr)))
        x->gtkFrameExtents = atom->atom;

    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x->connection, x->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x->connection);
    return std::unique_ptr<X11WindowAccess>(new X11WindowAccess(std::move(x)));
}

X11WindowAccess::X11WindowAccess(std::unique_ptr<Connection> connection)
    : m_x(std::move(connection))
{
    m_x->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_x->connection),
        QSocketNotifier::Read);
    QObject::connect(m_x->notifier.get(), &QSocketNotifier::activated, this, &X11WindowAccess::readEvents);
}

X11WindowAccess::~X11WindowAccess() = default;

void X11WindowAccess::readEvents()
{
    while (xcb_generic_event_t* raw = xcb_poll_for_event(m_x->connection)) {
        auto event = reply(raw);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event.get());
            if (m_watched.erase(destroyed->window) == 0)
                continue;
            finish(destroyed->window, std::nullopt);
            if (m_onDestroy)
                m_onDestroy(AXWindow {0, destroyed->window});
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
        if (property->window != m_x->root || property->atom != m_x->ewmh._NET_ACTIVE_WINDOW || !m_onActivation)
            continue;
        if (const auto pid = m_x->pidOf(m_x->activeWindow()))
            m_onActivation(*pid);
    }
}

std::optional<AXWindow> X11WindowAccess::focused(int32_t pid)
{
    // Replies read here may have queued events the socket notifier will not
    // announce again.
    QMetaObject::invokeMethod(this, &X11WindowAccess::readEvents, Qt::QueuedConnection);

    const xcb_window_t active = m_x->activeWindow();
    if (active != XCB_WINDOW_NONE && m_x->pidOf(active) == pid)
        return AXWindow {pid, active};

    // X has no main window: the process's topmost window that is not hidden.
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_stacking_reply(
            &m_x->ewmh, xcb_ewmh_get_client_list_stacking(&m_x->ewmh, m_x->screenNumber), &list, nullptr))
        return std::nullopt;
    std::optional<AXWindow> found;
    for (uint32_t i = list.windows_len; i-- > 0 && !found;) {
        const xcb_window_t window = list.windows[i];
        if (m_x->pidOf(window) == pid && !m_x->hasState(window, {m_x->ewmh._NET_WM_STATE_HIDDEN}))
            found = AXWindow {pid, window};
    }
    xcb_ewmh_get_windows_reply_wipe(&list);
    return found;
}

namespace {

// The questions for where a window's client area is, asked now and answered
// when read: requests sent in between are answered after them.
struct ClientAreaQuestion {
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
};

ClientAreaQuestion askClientArea(xcb_connection_t* c, xcb_window_t window, xcb_window_t root)
{
    return {xcb_get_geometry(c, window), xcb_translate_coordinates(c, window, root, 0, 0)};
}

// The outer frame from the answers and the window's decoration.
std::optional<WindowRect> frameFrom(xcb_connection_t* c, const ClientAreaQuestion& question, const FrameExtents& fe,
    const FrameExtents& ge)
{
    auto geometry = reply(xcb_get_geometry_reply(c, question.geometry, nullptr));
    auto origin = reply(xcb_translate_coordinates_reply(c, question.origin, nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return WindowRect {double(origin->dst_x - fe.left + ge.left), double(origin->dst_y - fe.top + ge.top),
        double(int(geometry->width) + fe.left + fe.right - ge.left - ge.right),
        double(int(geometry->height) + fe.top + fe.bottom - ge.top - ge.bottom)};
}

} // namespace

std::optional<WindowRect> X11WindowAccess::frame(const AXWindow& window)
{
    const ClientAreaQuestion question = askClientArea(m_x->connection, window.element, m_x->root);
    const FrameExtents fe = m_x->frameExtents(window.element);
    const FrameExtents ge = m_x->clientSideExtents(window.element);
    return frameFrom(m_x->connection, question, fe, ge);
}

struct X11WindowAccess::Pending {
    AXWindow window;
    WindowRect target;
    FrameApplied done;
    QElapsedTimer elapsed;
    // The decoration the last request was computed with.
    FrameExtents extents;
    // Whether the window was maximised or full-screen when the request left.
    bool leftState = false;
    int attempts = 0;
    std::optional<WindowRect> last;
    qint64 lastChange = -1;
};

namespace {

// How often frames still waited for are read back.
constexpr int pollIntervalMs = 5;

} // namespace

void X11WindowAccess::setFrame(const AXWindow& window, const WindowRect& target, FrameApplied done)
{
    // A newer request replaces the wait for an older one.
    finish(window.element, std::nullopt);

    auto pending = std::make_unique<Pending>();
    pending->window = window;
    pending->target = target;
    pending->done = std::move(done);
    pending->elapsed.start();

    // A destroyed window's id may come back for another window: watch it so
    // whatever is remembered about it can be dropped.
    if (m_watched.insert(window.element).second) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x->connection, window.element, XCB_CW_EVENT_MASK, &mask);
    }

    // A maximised or full-screen window ignores moves until it leaves that
    // state. Leaving it is asked first; the window manager handles requests
    // in order, so the frame can follow at once without waiting.
    xcb_ewmh_connection_t* ewmh = &m_x->ewmh;
    const xcb_window_t w = window.element;
    pending->leftState = m_x->hasState(w, {ewmh->_NET_WM_STATE_MAXIMIZED_VERT, ewmh->_NET_WM_STATE_MAXIMIZED_HORZ, ewmh->_NET_WM_STATE_FULLSCREEN});
    if (pending->leftState) {
        xcb_ewmh_request_change_wm_state(ewmh, m_x->screenNumber, w, XCB_EWMH_WM_STATE_REMOVE,
            ewmh->_NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE,
            XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        xcb_ewmh_request_change_wm_state(ewmh, m_x->screenNumber, w, XCB_EWMH_WM_STATE_REMOVE,
            ewmh->_NET_WM_STATE_MAXIMIZED_VERT, ewmh->_NET_WM_STATE_MAXIMIZED_HORZ,
            XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    }
    sendFrame(*pending);
    m_pending[w] = std::move(pending);

    // The wait happens on the main loop, never in this call.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(pollIntervalMs);
        QObject::connect(m_pollTimer, &QTimer::timeout, this, &X11WindowAccess::checkPending);
    }
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
    QMetaObject::invokeMethod(this, &X11WindowAccess::readEvents, Qt::QueuedConnection);
}

void X11WindowAccess::sendFrame(Pending& pending)
{
    const xcb_window_t w = pending.window.element;
    const WindowRect& target = pending.target;
    const FrameExtents fe = m_x->frameExtents(w);
    const FrameExtents ge = m_x->clientSideExtents(w);
    pending.extents = fe;
    ++pending.attempts;
    const long x = std::lround(target.x) - ge.left;
    const long y = std::lround(target.y) - ge.top;
    const long width = std::max(1L, std::lround(target.width) - fe.left - fe.right + ge.left + ge.right);
    const long height = std::max(1L, std::lround(target.height) - fe.top - fe.bottom + ge.top + ge.bottom);
    // The frame before the request, asked ahead of it so that a window
    // manager that answers at once (or this process being held up) cannot
    // pass its answer off as where the window was: the answer then shows as
    // a change and is waited on to settle, never to the time limit.
    const ClientAreaQuestion before = askClientArea(m_x->connection, w, m_x->root);
    // North-west gravity: x and y place the outer frame's top-left corner.
    xcb_ewmh_request_moveresize_window(
        &m_x->ewmh, m_x->screenNumber, w, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
        xcb_ewmh_moveresize_window_opt_flags_t(XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y
            | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH
            | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT),
        uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height));
    xcb_flush(m_x->connection);
    // Read after the request left, so the move is not held up.
    pending.last = frameFrom(m_x->connection, before, fe, ge);
    pending.lastChange = -1;
}

void X11WindowAccess::checkPending()
{
    std::vector<std::pair<uint32_t, std::optional<WindowRect>>> over;
    xcb_ewmh_connection_t* ewmh = &m_x->ewmh;
    for (auto& [w, pending] : m_pending) {
        Pending& p = *pending;
        const std::optional<WindowRect> now = frame(p.window);
        const qint64 elapsed = p.elapsed.elapsed();
        if (!now || *now == p.target || elapsed >= m_settleTimeoutMs) {
            over.emplace_back(w, now);
            continue;
        }
        if (now != p.last)
            p.lastChange = elapsed;
        p.last = now;
        // Still leaving the maximised or full-screen state: not settled.
        if (p.leftState
            && m_x->hasState(w, {ewmh->_NET_WM_STATE_MAXIMIZED_VERT, ewmh->_NET_WM_STATE_MAXIMIZED_HORZ, ewmh->_NET_WM_STATE_FULLSCREEN}))
            continue;
        // The window moved and then kept still a moment: it settled on a
        // frame of its own. One that never moves is waited for until the
        // time is up (a loaded window manager may answer late).
        if (p.lastChange < 0 || elapsed - p.lastChange < settledAfterMs)
            continue;
        // The window manager may change the decoration after our request (for
        // instance when it leaves the maximised state late); a second request
        // with the new extents then puts the outer frame where it was asked.
        if (p.attempts < 2 && (p.leftState || !(m_x->frameExtents(w) == p.extents))) {
            sendFrame(p);
            continue;
        }
        over.emplace_back(w, now);
    }
    for (const auto& [w, frame] : over)
        finish(w, frame);
    if (m_pending.empty() && m_pollTimer)
        m_pollTimer->stop();
    QMetaObject::invokeMethod(this, &X11WindowAccess::readEvents, Qt::QueuedConnection);
}

void X11WindowAccess::finish(uint32_t window, std::optional<WindowRect> frame)
{
    auto it = m_pending.find(window);
    if (it == m_pending.end())
        return;
    FrameApplied done = std::move(it->second->done);
    m_pending.erase(it);
    if (done)
        done(frame);
}

void X11WindowAccess::setDestroyHandler(std::function<void(const AXWindow&)> handler)
{
    m_onDestroy = std::move(handler);
}

std::vector<WindowRect> X11WindowAccess::visibleFrames()
{
    xcb_connection_t* c = m_x->connection;
    std::vector<WindowRect> screens;
    auto monitors = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_x->root, 1), nullptr));
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const WindowRect r {double(it.data->x), double(it.data->y), double(it.data->width),
                double(it.data->height)};
            // The primary monitor leads the list.
            if (it.data->primary)
                screens.insert(screens.begin(), r);
            else
                screens.push_back(r);
        }
    }
    if (screens.empty()) {
        const xcb_screen_t* screen = m_x->ewmh.screens[m_x->screenNumber];
        screens.push_back({0, 0, double(screen->width_in_pixels), double(screen->height_in_pixels)});
    }

    uint32_t desktop = 0;
    xcb_ewmh_get_current_desktop_reply(&m_x->ewmh, xcb_ewmh_get_current_desktop(&m_x->ewmh, m_x->screenNumber),
        &desktop, nullptr);
    xcb_ewmh_get_workarea_reply_t workareas;
    if (xcb_ewmh_get_workarea_reply(&m_x->ewmh, xcb_ewmh_get_workarea(&m_x->ewmh, m_x->screenNumber), &workareas,
            nullptr)) {
        if (desktop < workareas.workarea_len) {
            const xcb_ewmh_geometry_t& g = workareas.workarea[desktop];
            const WindowRect area {double(int32_t(g.x)), double(int32_t(g.y)), double(g.width), double(g.height)};
            for (WindowRect& screen : screens) {
                const WindowRect visible = intersection(screen, area);
                if (visible.width > 0 && visible.height > 0)
                    screen = visible;
            }
        }
        xcb_ewmh_get_workarea_reply_wipe(&workareas);
    }
    QMetaObject::invokeMethod(this, &X11WindowAccess::readEvents, Qt::QueuedConnection);
    return screens;
}

std::optional<int32_t> X11WindowAccess::frontmostProcess()
{
    QMetaObject::invokeMethod(this, &X11WindowAccess::readEvents, Qt::QueuedConnection);
    return m_x->pidOf(m_x->activeWindow());
}

void X11WindowAccess::setActivationHandler(std::function<void(int32_t)> handler)
{
    m_onActivation = std::move(handler);
}

void X11WindowAccess::beep()
{
    xcb_bell(m_x->connection, 0);
    xcb_flush(m_x->connection);
}

} // namespace orlentis
