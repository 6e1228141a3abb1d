#include "RecorderKit/x11/X11DisplayWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace orlentis {

bool DisplayLayout::operator==(const DisplayLayout& other) const
{
    const auto same = [](const XMonitor& a, const XMonitor& b) {
        return a.id == b.id && a.name == b.name && a.displayName == b.displayName && a.frame == b.frame
            && a.primary == b.primary;
    };
    return screen == other.screen
        && std::equal(monitors.begin(), monitors.end(), other.monitors.begin(), other.monitors.end(), same);
}

DisplayLayout DisplayLayout::read(const X11Connection& connection)
{
    DisplayLayout layout;
    layout.monitors = xMonitors(connection);
    xcb_connection_t* c = connection.get();
    X11Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection.root()), nullptr));
    if (!root || xcb_connection_has_error(c))
        throw X11Error(QStringLiteral("The connection to the X server was lost."));
    layout.screen = QSize(root->width, root->height);
    return layout;
}

// The watch's side of the X server: after the start only the watch's thread
// talks to it (another thread waiting for a reply could read an event the
// thread then never wakes for).
struct X11DisplayWatch::Server {
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<X11Connection> x;
    QByteArray display; // $DISPLAY when it connected
    int wake[2] = {-1, -1}; // written to end the thread
    uint8_t randrEvent = 0;
    bool hasRandr = false;
    uint8_t damageEvent = 0;
    bool hasDamage = false;
    uint32_t damage = 0; // while pictures are followed
    uint32_t clientList = 0;
    uint32_t clientListStacking = 0;
    uint32_t netPid = 0;
    std::atomic<bool> lost {false};
    std::atomic<bool> stopping {false};

    DisplayLayout last; // written by the thread under the followers' lock
    // The thread's own.
    std::vector<uint32_t> ownWindows;
    std::set<uint32_t> unmanaged; // override-redirect windows mapped now
    bool damaged = false; // told by the server, not taken yet
    Clock::time_point nextPictureCheck {};

    ~Server()
    {
        for (int fd : wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

namespace {

std::mutex watchMutex;
// The watch followed now, if any: every follower shares it.
std::weak_ptr<X11DisplayWatch> currentWatch;

} // namespace

X11DisplayWatch::X11DisplayWatch()
    : m_server(std::make_unique<Server>())
{
    Server& s = *m_server;
    s.x = X11Connection::open();
    s.display = qgetenv("DISPLAY");
    xcb_connection_t* c = s.x->get();
    const xcb_window_t root = s.x->root();
    if (::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw X11Error(QStringLiteral("The display watch could not start (%1).").arg(QString::fromLocal8Bit(strerror(errno))));

    s.clientList = s.x->atom("_NET_CLIENT_LIST");
    s.clientListStacking = s.x->atom("_NET_CLIENT_LIST_STACKING");
    s.netPid = s.x->atom("_NET_WM_PID");
    // The root's own size and the monitors set on it; its children; the
    // window manager's lists.
    const uint32_t events
        = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    if (const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id); randr && randr->present) {
        X11Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        s.hasRandr = version != nullptr;
        s.randrEvent = randr->first_event;
        if (s.hasRandr)
            xcb_randr_select_input(c, root,
                XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (damage && damage->present && xfixes && xfixes->present) {
        // Each extension answers only clients that said which version they speak.
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr));
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        s.hasDamage = true;
        s.damageEvent = damage->first_event;
    }
    // Selected before the first reading: no change after it goes unheard.
    s.last = DisplayLayout::read(*s.x);
    readOwnWindows();
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "display-watch");
        run();
    });
}

X11DisplayWatch::~X11DisplayWatch()
{
    m_server->stopping = true;
    wakeThread();
    // A thread waiting for a reply of a server that hangs is woken too: its
    // connection, the watch's own and ending with it anyway, reads as ended.
    // (Only the reading side: writing to a socket shut for writing would
    // raise SIGPIPE.)
    ::shutdown(xcb_get_file_descriptor(m_server->x->get()), SHUT_RD);
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<X11DisplayWatch::Following> X11DisplayWatch::follow(Follower follower)
{
    std::shared_ptr<X11DisplayWatch> watch;
    {
        const std::lock_guard lock(watchMutex);
        watch = currentWatch.lock();
        // A server gone, or another one named now (tests start their own):
        // a new watch for it; the old one ends with its last follower.
        if (!watch || watch->m_server->lost || watch->m_server->display != qgetenv("DISPLAY")) {
            watch = std::shared_ptr<X11DisplayWatch>(new X11DisplayWatch());
            currentWatch = watch;
        }
    }
    DisplayLayout initial;
    const int id = watch->add(std::move(follower), initial);
    return std::unique_ptr<Following>(new Following(watch, id, std::move(initial)));
}

X11DisplayWatch::Following::Following(std::shared_ptr<X11DisplayWatch> watch, int id, DisplayLayout initial)
    : m_watch(std::move(watch))
    , m_id(id)
    , m_initial(std::move(initial))
{
}

X11DisplayWatch::Following::~Following()
{
    m_watch->remove(m_id);
    // The watch ends here after its last follower, its thread with it; not
    // under the lock of every watch, which would wait for this thread.
    m_watch.reset();
}

int X11DisplayWatch::add(Follower follower, DisplayLayout& initial)
{
    int id = 0;
    {
        // The watch's thread alone talks to its server: the layout it read
        // last, taken with the follower added, so that every change after
        // it is told to the follower.
        const std::lock_guard lock(m_followersMutex);
        initial = m_server->last;
        m_followers.emplace_back(m_nextID, std::move(follower));
        id = m_nextID++;
    }
    wakeThread(); // to follow the pictures now, if asked
    return id;
}

void X11DisplayWatch::remove(int id)
{
    {
        const std::lock_guard lock(m_followersMutex);
        std::erase_if(m_followers, [id](const auto& entry) { return entry.first == id; });
    }
    wakeThread();
}

void X11DisplayWatch::wakeThread()
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_server->wake[1], &byte, 1);
}

void X11DisplayWatch::followPictures()
{
    Server& s = *m_server;
    bool wanted = false;
    {
        const std::lock_guard lock(m_followersMutex);
        wanted = std::any_of(m_followers.begin(), m_followers.end(), [](const auto& entry) { return bool(entry.second.picture); });
    }
    if (!s.hasDamage || wanted == (s.damage != 0))
        return;
    xcb_connection_t* c = s.x->get();
    if (wanted) {
        // Told once when something is drawn, then not again until the
        // damage is taken: a busy screen costs one notice a period.
        s.damage = xcb_generate_id(c);
        xcb_damage_create(c, s.damage, s.x->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        // The server counts a window whole as drawn when its damage is made:
        // no change to tell.
        xcb_damage_subtract(c, s.damage, XCB_NONE, XCB_NONE);
    } else {
        xcb_damage_destroy(c, s.damage);
        s.damage = 0;
        s.damaged = false;
    }
    xcb_flush(c);
}

void X11DisplayWatch::readOwnWindows()
{
    Server& s = *m_server;
    const int64_t own = QCoreApplication::applicationPid();
    std::vector<uint32_t> ids = s.x->property32(s.x->root(), s.clientList, XCB_ATOM_WINDOW);
    s.ownWindows.clear();
    for (uint32_t id : ids) {
        const std::vector<uint32_t> pid = s.x->property32(id, s.netPid, XCB_ATOM_CARDINAL);
        if (!pid.empty() && int64_t(pid.front()) == own)
            s.ownWindows.push_back(id);
    }
}

std::vector<QRect> X11DisplayWatch::ownWindowFrames() const
{
    const Server& s = *m_server;
    xcb_connection_t* c = s.x->get();
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    std::vector<xcb_translate_coordinates_cookie_t> origins;
    for (uint32_t id : s.ownWindows) {
        attributes.push_back(xcb_get_window_attributes(c, id));
        geometries.push_back(xcb_get_geometry(c, id));
        origins.push_back(xcb_translate_coordinates(c, id, s.x->root(), 0, 0));
    }
    std::vector<QRect> frames;
    for (size_t i = 0; i < s.ownWindows.size(); ++i) {
        X11Reply<xcb_get_window_attributes_reply_t> attribute(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
        X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometries[i], nullptr));
        X11Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, origins[i], nullptr));
        if (attribute && geometry && origin && attribute->map_state == XCB_MAP_STATE_VIEWABLE)
            frames.emplace_back(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    return frames;
}

void X11DisplayWatch::takeDamage()
{
    Server& s = *m_server;
    xcb_connection_t* c = s.x->get();
    s.damaged = false;
    std::vector<QRect> drawn;
    {
        if (!s.damage)
            return;
        // What was drawn since the last time, taken: the server tells of the
        // next drawing again.
        const uint32_t region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
        xcb_damage_subtract(c, s.damage, XCB_NONE, region);
        X11Reply<xcb_xfixes_fetch_region_reply_t> parts(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr));
        xcb_xfixes_destroy_region(c, region);
        xcb_flush(c);
        if (!parts)
            return;
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(parts.get());
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(parts.get()); ++i)
            drawn.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    // What this process draws is no change of what it shows of the screen.
    const std::vector<QRect> own = ownWindowFrames();
    std::erase_if(drawn, [&](const QRect& rect) {
        return std::any_of(own.begin(), own.end(), [&](const QRect& frame) { return frame.contains(rect); });
    });
    // Taken at most once a period, whatever was drawn and by whom.
    std::chrono::milliseconds period {1000};
    const std::lock_guard lock(m_followersMutex);
    for (const auto& [id, follower] : m_followers) {
        if (!follower.picture)
            continue;
        period = std::min(period, follower.picturePeriod);
        const QRect& area = follower.pictureArea;
        if (std::any_of(drawn.begin(), drawn.end(), [&](const QRect& rect) { return area.isNull() || rect.intersects(area); }))
            follower.picture();
    }
    s.nextPictureCheck = Server::Clock::now() + period;
}

void X11DisplayWatch::loseServer()
{
    // Without the server no monitor is left to record or list; the next
    // follow() starts a new watch.
    m_server->lost = true;
    const DisplayLayout none;
    const std::lock_guard lock(m_followersMutex);
    for (const auto& [id, follower] : m_followers) {
        if (follower.layout)
            follower.layout(none);
    }
}

void X11DisplayWatch::run()
{
    Server& s = *m_server;
    // However the thread ends but by a stop, its followers are told.
    const auto lost = qScopeGuard([this, &s] {
        if (!s.stopping)
            loseServer();
    });
    xcb_connection_t* c = s.x->get();
    const xcb_window_t root = s.x->root();
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    while (!s.stopping) {
        int timeout = -1;
        if (s.damaged) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(s.nextPictureCheck - Server::Clock::now());
            timeout = int(std::max<int64_t>(0, wait.count()));
        }
        // Events read with an earlier reply wait in xcb's queue: the socket
        // is asked only when it is empty.
        xcb_generic_event_t* event = xcb_poll_for_queued_event(c);
        if (!event) {
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                break;
            if (s.stopping)
                break;
            if (fds[1].revents & POLLIN) {
                char bytes[64];
                while (::read(s.wake[0], bytes, sizeof bytes) > 0) { }
                followPictures();
            }
            event = xcb_poll_for_event(c);
        }
        bool layoutChanged = false;
        bool windowsChanged = false;
        for (; event; event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CONFIGURE_NOTIFY) {
                // The root itself: its size, or a monitor set or deleted. Its
                // children moving change nothing followed here.
                layoutChanged = layoutChanged || reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == root;
            } else if (type == XCB_MAP_NOTIFY) {
                // Menus and tooltips (override-redirect) are no windows to
                // record: their coming and going changes no list.
                const auto* notify = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (notify->override_redirect)
                    s.unmanaged.insert(notify->window);
                else
                    windowsChanged = true;
            } else if (type == XCB_UNMAP_NOTIFY) {
                windowsChanged = windowsChanged || !s.unmanaged.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            } else if (type == XCB_DESTROY_NOTIFY) {
                // A managed window closed leaves the client lists: told there.
                s.unmanaged.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                windowsChanged = windowsChanged
                    || (notify->window == root && (notify->atom == s.clientList || notify->atom == s.clientListStacking));
            } else if (s.hasRandr
                && (type == s.randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == s.randrEvent + XCB_RANDR_NOTIFY)) {
                layoutChanged = true;
            } else if (s.hasDamage && type == s.damageEvent + XCB_DAMAGE_NOTIFY) {
                s.damaged = true;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return;
        if (layoutChanged) {
            DisplayLayout now;
            try {
                now = DisplayLayout::read(*s.x);
            } catch (const X11Error&) {
                continue; // told as lost on the next turn
            }
            const std::lock_guard lock(m_followersMutex);
            if (!(now == s.last)) {
                s.last = now;
                for (const auto& [id, follower] : m_followers) {
                    if (follower.layout)
                        follower.layout(now);
                }
            }
        }
        if (windowsChanged) {
            readOwnWindows();
            const std::lock_guard lock(m_followersMutex);
            for (const auto& [id, follower] : m_followers) {
                if (follower.windows)
                    follower.windows();
            }
        }
        if (s.damaged && Server::Clock::now() >= s.nextPictureCheck)
            takeDamage();
    }
}

std::optional<RecorderError> displayLoss(const CaptureSetup& setup, const DisplayLayout& layout)
{
    const CaptureFilter& filter = setup.filter;
    if (filter.kind != CaptureFilter::Kind::display)
        return std::nullopt;
    const auto monitor = std::find_if(layout.monitors.begin(), layout.monitors.end(),
        [&](const XMonitor& m) { return m.id == filter.displayID; });
    // A monitor left outside a screen made smaller shows nothing any more.
    if (monitor == layout.monitors.end() || !QRect(QPoint(0, 0), layout.screen).contains(monitor->frame))
        return RecorderError::displayDisconnected();
    const QRect& was = filter.displayFrame;
    if (monitor->frame == was)
        return std::nullopt;
    if (setup.configuration.sourceRect.isEmpty())
        return RecorderError::displayChanged();
    // The area is grabbed where it lay on the screen: it still shows the
    // same part of its display while that keeps its corner and holds it.
    const QRectF area = setup.configuration.sourceRect.translated(was.topLeft());
    if (monitor->frame.topLeft() == was.topLeft() && QRectF(monitor->frame).contains(area))
        return std::nullopt;
    return RecorderError::displayChanged();
}

} // namespace orlentis
