// Reading monitors and client windows from the X server (see X11Desktop.h).
#include "RecorderKit/x11/X11Desktop.h"

#include "OrlentisPlatform/DisplayName.h"

#include <QByteArray>
#include <QByteArrayList>
#include <algorithm>
#include <cstring>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace orlentis {

// Lists RandR's active monitors in the server's order, each known by its first output where it has
// one. Without RandR, its reply or a monitor in it, one primary monitor covering the whole screen
// stands in, so the result is never empty.
std::vector<XMonitor> xMonitors(const X11Connection& connection)
{
    xcb_connection_t* c = connection.get();
    std::vector<XMonitor> result;
    if (connection.hasExtension("RANDR")) {
        X11Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                XMonitor monitor;
                const int outputs = xcb_randr_monitor_info_outputs_length(info);
                // A monitor without an output (made by a client, as `xrandr
                // --setmonitor NAME … none` does) is known by its name, which
                // the server keeps unique among its monitors; the top bit,
                // never set in an X resource id, keeps it apart from outputs.
                monitor.id = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : (monitorNameBit | info->name);
                X11Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, info->name), nullptr));
                // Without a reply the name stays empty; the monitor is listed all the same.
                if (name)
                    monitor.name = QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
                monitor.displayName = outputs > 0 ? displayName(connection, monitor.id, monitor.name) : monitor.name;
                monitor.frame = QRect(info->x, info->y, info->width, info->height);
                monitor.primary = info->primary;
                result.push_back(monitor);
            }
        }
    }
    distinguishSharedNames(result);
    if (result.empty()) {
        XMonitor whole;
        whole.id = 1;
        whole.name = QStringLiteral("Screen");
        whole.displayName = whole.name;
        whole.frame = QRect(0, 0, connection.screen()->width_in_pixels, connection.screen()->height_in_pixels);
        whole.primary = true;
        result.push_back(whole);
    }
    return result;
}

// Adds the monitor's own name to a display name that several share: two "LCD 24" on DP-1 and DP-2
// become "LCD 24 (DP-1)" and "LCD 24 (DP-2)".
void distinguishSharedNames(std::vector<XMonitor>& monitors)
{
    // Every clash is found before any name is changed. Renaming on the way would leave the last of
    // a group looking unique, and so without its suffix.
    std::vector<bool> shared(monitors.size());
    for (size_t i = 0; i < monitors.size(); ++i)
        shared[i] = std::count_if(monitors.begin(), monitors.end(), [&](const XMonitor& other) {
            return other.displayName == monitors[i].displayName;
        }) > 1;
    for (size_t i = 0; i < monitors.size(); ++i) {
        XMonitor& monitor = monitors[i];
        // A display name that is already the monitor's name gains nothing from a suffix: "DP-1
        // (DP-1)" tells no more.
        if (shared[i] && monitor.displayName != monitor.name && !monitor.name.isEmpty())
            monitor.displayName += QStringLiteral(" (%1)").arg(monitor.name);
    }
}

// The first monitor marked primary counts, else the first listed; 0 for an empty list. It is the
// height alone, without the monitor's own y offset.
double primaryScreenHeight(const std::vector<XMonitor>& monitors)
{
    for (const auto& m : monitors) {
        if (m.primary)
            return m.frame.height();
    }
    return monitors.empty() ? 0.0 : monitors.front().frame.height();
}

// Lists the window manager's client windows topmost first, asking the server about each in turn. A
// window can close between two of these questions, so each reply may be missing. Hidden windows
// and unusual types are listed too, only marked by onScreen and normalLayer.
std::vector<XWindow> xWindows(const X11Connection& connection)
{
    xcb_connection_t* c = connection.get();
    const uint32_t utf8 = connection.atom("UTF8_STRING");
    const uint32_t netName = connection.atom("_NET_WM_NAME");
    const uint32_t netPid = connection.atom("_NET_WM_PID");
    const uint32_t netType = connection.atom("_NET_WM_WINDOW_TYPE");
    const uint32_t typeNormal = connection.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const uint32_t typeDialog = connection.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const uint32_t netState = connection.atom("_NET_WM_STATE");
    const uint32_t stateHidden = connection.atom("_NET_WM_STATE_HIDDEN");

    // The fallback list is in the order of mapping, oldest first: read backwards below, it gives
    // the newest window first, whatever the stacking.
    std::vector<uint32_t> ids = connection.property32(connection.root(), connection.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (ids.empty())
        ids = connection.property32(connection.root(), connection.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);

    std::vector<XWindow> result;
    // The stacking list runs bottom to top.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        XWindow w;
        w.id = *id;
        X11Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w.id), nullptr));
        if (!attributes)
            continue; // gone meanwhile
        // Viewable means mapped with all its ancestors mapped. One hidden state among the window's
        // states is enough to take it off the screen.
        w.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        for (uint32_t state : connection.property32(w.id, netState, XCB_ATOM_ATOM))
            w.onScreen = w.onScreen && state != stateHidden;
        const std::vector<uint32_t> types = connection.property32(w.id, netType, XCB_ATOM_ATOM);
        // Types are listed by preference, so only the first decides; a window that names none
        // counts as normal.
        w.normalLayer = types.empty() || types.front() == typeNormal || types.front() == typeDialog;

        QByteArray title = connection.property(w.id, netName, utf8);
        if (title.isEmpty())
            title = connection.property(w.id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        w.title = QString::fromUtf8(title);
        // WM_CLASS holds two strings, each ended by a zero byte: "editor\0Editor\0" gives "editor"
        // as bundleID and "Editor" as appName. A missing property splits into one empty part and
        // sets neither.
        const QList<QByteArray> wmClass = connection.property(w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        if (!wmClass.isEmpty() && !wmClass.at(0).isEmpty()) {
            w.bundleID = QString::fromUtf8(wmClass.at(0));
            w.appName = wmClass.size() > 1 ? QString::fromUtf8(wmClass.at(1)) : QString();
        }
        const QByteArray pid = connection.property(w.id, netPid, XCB_ATOM_CARDINAL, 1);
        if (pid.size() >= 4) {
            uint32_t value = 0;
            // Copied, not cast: the bytes need not be aligned for a 32-bit read.
            std::memcpy(&value, pid.constData(), 4);
            w.pid = value;
        }
        X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, w.id), nullptr));
        // The geometry's own x and y are relative to the parent, often the window manager's frame.
        // The window's corner is translated to the root instead: at (4, 30) in a borderless frame
        // at (100, 100) it gives (104, 130).
        X11Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w.id, connection.root(), 0, 0), nullptr));
        if (!geometry || !origin)
            continue;
        w.frame = QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        result.push_back(w);
    }
    return result;
}

} // namespace orlentis
