#include "RecorderKit/CaptureSources.h"

#include "RecorderKit/PulseAudio.h"
#include "RecorderKit/V4L2Camera.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "OrlentisPlatform/DesktopSession.h"

#include <QCoreApplication>

namespace orlentis {

ShareableContent ShareableContent::current()
{
    return read(*X11Connection::open());
}

ShareableContent ShareableContent::read(const X11Connection& connection)
{
    ShareableContent content;
    content.displays = xMonitors(connection);
    content.windows = xWindows(connection);
    content.primaryScreenHeight = orlentis::primaryScreenHeight(content.displays);
    return content;
}

namespace CaptureSources {

DisplayInfo displayInfo(const XMonitor& monitor)
{
    DisplayInfo info;
    info.id = monitor.id;
    info.name = !monitor.displayName.isEmpty() ? monitor.displayName
        : !monitor.name.isEmpty()              ? monitor.name
                                               : QStringLiteral("Display ") + QString::number(monitor.id);
    info.frame = QRectF(monitor.frame);
    // X11 has no per-display backing scale: one point is one pixel.
    info.scale = 1.0;
    return info;
}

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

QString systemDialogTitle()
{
    return QCoreApplication::translate("CaptureSources", "Choose in the system dialog");
}

Lists systemDialogLists(bool windowsOffered, const QRectF& sharedFrame)
{
    Lists lists;
    DisplayInfo display;
    display.id = systemDialogID;
    display.name = systemDialogTitle();
    display.frame = sharedFrame;
    lists.displays.push_back(display);
    lists.sharesWindows = windowsOffered;
    if (windowsOffered)
        lists.windows.push_back({systemDialogID, systemDialogTitle(), QString(), std::nullopt, QRectF()});
    return lists;
}

Lists load(const QRectF& sharedFrame)
{
    if (DesktopSession::isWayland()) {
        const auto offered = ScreenCastPortal::capabilities();
        return systemDialogLists(offered && (offered->sourceTypes & ScreenCastPortal::window), sharedFrame);
    }
    return fromContent(ShareableContent::current(), QCoreApplication::applicationPid());
}

} // namespace CaptureSources

namespace CaptureDevices {

std::vector<DeviceInfo> microphones()
{
    std::vector<DeviceInfo> result;
    for (const auto& source : pulse::inputSources())
        result.push_back({source.name, source.description});
    return result;
}

std::optional<QString> defaultMicrophoneID()
{
    const auto name = pulse::defaultSourceName();
    if (!name)
        return std::nullopt;
    for (const auto& source : pulse::inputSources()) {
        if (source.name == *name)
            return name;
    }
    return std::nullopt;
}

std::vector<DeviceInfo> cameras()
{
    std::vector<DeviceInfo> result;
    for (const auto& camera : v4l2::cameras())
        result.push_back({camera.id, camera.name});
    return result;
}

std::optional<QString> defaultCameraID()
{
    const auto list = v4l2::cameras();
    if (list.empty())
        return std::nullopt;
    return list.front().id;
}

} // namespace CaptureDevices

} // namespace orlentis
