#include "RecorderKit/x11/X11DisplayWatch.h"

#include <algorithm>
#include <pthread.h>
#include <xcb/xcb.h>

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

X11DisplayWatch::X11DisplayWatch(std::chrono::milliseconds period, Changed changed)
    : m_connection(X11Connection::open())
    , m_changed(std::move(changed))
    , m_initial(DisplayLayout::read(*m_connection))
{
    m_thread = std::thread([this, period] {
        pthread_setname_np(pthread_self(), "display-watch");
        run(period);
    });
}

X11DisplayWatch::~X11DisplayWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void X11DisplayWatch::run(std::chrono::milliseconds period)
{
    DisplayLayout last = m_initial;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, period, [this] { return m_stopping; }))
                return;
        }
        DisplayLayout now;
        bool lost = false;
        try {
            now = DisplayLayout::read(*m_connection);
        } catch (const X11Error&) {
            // Without the server no monitor is left to record or list.
            lost = true;
        }
        if (now == last)
            continue;
        last = now;
        m_changed(now);
        if (lost)
            return;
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
