/*
 * Reads the monitors and windows of an X server into one ShareableContent and derives two things
 * from it: the lists of sources on offer, and the CaptureSetup for one chosen source. The two are
 * linked only by ids: makeCaptureSetup looks the chosen id up in whatever content it is given, and
 * throws sourceNotFound when the id is not in it. Nothing is kept between calls, so a result is
 * only as fresh as the content passed in.
 */
#include "RecorderKit/x11/X11Sources.h"

#include "RecorderKit/RecorderError.h"

namespace orlentis {

ShareableContent ShareableContent::current()
{
    return read(*X11Connection::open());
}

// With withWindows false the window list stays empty, which is enough for displays and areas; a
// window source would then not be found by makeCaptureSetup.
ShareableContent ShareableContent::read(const X11Connection& connection, bool withWindows)
{
    ShareableContent content;
    content.displays = xMonitors(connection);
    if (withWindows)
        content.windows = xWindows(connection);
    // Worked out from the displays just read, so it has to come after them.
    content.primaryScreenHeight = orlentis::primaryScreenHeight(content.displays);
    return content;
}

namespace CaptureSources {

DisplayInfo displayInfo(const XMonitor& monitor)
{
    DisplayInfo info;
    info.id = monitor.id;
    // The first name that is not empty wins; a monitor with id 3 and neither name becomes "Display
    // 3".
    info.name = !monitor.displayName.isEmpty() ? monitor.displayName
        : !monitor.name.isEmpty()              ? monitor.name
                                               : QStringLiteral("Display ") + QString::number(monitor.id);
    info.frame = QRectF(monitor.frame);
    // X11 has no per-display backing scale: one point is one pixel.
    info.scale = 1.0;
    return info;
}

// Decides only what is listed. makeCaptureSetup does not ask it, so a window left out here can
// still be set up by its id. Both sides must exceed 80: 80 by 600 is left out, 81 by 81 passes.
bool isRecordable(const XWindow& window, int64_t ownPid)
{
    return window.normalLayer && window.onScreen && window.frame.width() > 80 && window.frame.height() > 80
        && window.pid != ownPid && !window.title.isEmpty();
}

Lists fromContent(const ShareableContent& content, int64_t ownPid)
{
    Lists lists;
    for (const auto& monitor : content.displays)
        lists.displays.push_back(displayInfo(monitor));
    for (const auto& window : content.windows) {
        if (isRecordable(window, ownPid))
            lists.windows.push_back({window.id, window.title, window.appName, window.bundleID, window.frame});
    }
    return lists;
}

// Compares with the monitor's name, not its displayName. An empty screenName matches nothing, even
// a monitor without a name. An X11Error ends in nullopt too, so callers can't tell a failed
// connection from an unknown screen.
std::optional<uint32_t> displayID(const QString& screenName)
{
    try {
        for (const auto& monitor : xMonitors(*X11Connection::open())) {
            if (!screenName.isEmpty() && monitor.name == screenName)
                return monitor.id;
        }
    } catch (const X11Error&) {
    }
    return std::nullopt;
}

} // namespace CaptureSources

namespace {

// The pointer leads into content.displays and is good only while that content lives unchanged.
const XMonitor* findDisplay(const ShareableContent& content, uint32_t id)
{
    for (const auto& monitor : content.displays) {
        if (monitor.id == id)
            return &monitor;
    }
    return nullptr;
}

} // namespace

CaptureSetup makeCaptureSetup(const RecordingOptions& options, const ShareableContent& content)
{
    if (options.fps <= 0)
        throw RecorderError::sourceNotFound();
    CaptureSetup setup;
    QRectF captureRect;
    const auto& source = options.source;
    switch (source.kind()) {
    case RecordingOptions::Source::Kind::display:
    case RecordingOptions::Source::Kind::area: {
        const XMonitor* display = findDisplay(content, source.id());
        if (!display)
            throw RecorderError::sourceNotFound();
        setup.filter.kind = CaptureFilter::Kind::display;
        setup.filter.displayID = display->id;
        setup.filter.displayFrame = display->frame;
        const QRectF frame(display->frame);
        if (source.kind() == RecordingOptions::Source::Kind::display) {
            captureRect = frame;
            setup.source.kind = QStringLiteral("display");
        } else {
            // The area is relative to its display. On a 1920 by 1080 display, an area at x 1800
            // that is 300 wide is clipped to 120. One wholly outside leaves nothing and is refused
            // below.
            const QRectF clipped = source.rect().normalized().intersected(QRectF(0, 0, frame.width(), frame.height()));
            if (clipped.isEmpty())
                throw RecorderError::sourceNotFound();
            const QRectF sourceRect = recordedArea(clipped);
            setup.configuration.sourceRect = sourceRect;
            // sourceRect stays relative to the display, while captureRect is in the coordinates
            // all displays share: x 100 on a display whose left edge is at 1920 becomes 2020.
            captureRect = sourceRect.translated(frame.left(), frame.top());
            setup.source.kind = QStringLiteral("area");
        }
        setup.source.displayID = display->id;
        break;
    }
    case RecordingOptions::Source::Kind::window: {
        const XWindow* window = nullptr;
        for (const auto& w : content.windows) {
            if (w.id == source.id()) {
                window = &w;
                break;
            }
        }
        if (!window)
            throw RecorderError::sourceNotFound();
        setup.filter.kind = CaptureFilter::Kind::window;
        setup.filter.windowID = window->id;
        captureRect = window->frame;
        setup.source.kind = QStringLiteral("window");
        setup.source.windowID = window->id;
        break;
    }
    }
    // Displays, windows and areas are all in the X server's pixels: the
    // recording's points are those pixels.
    completeCaptureSetup(setup, options, captureRect, content.primaryScreenHeight);
    return setup;
}

} // namespace orlentis
