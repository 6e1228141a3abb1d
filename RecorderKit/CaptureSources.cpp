#include "RecorderKit/CaptureSources.h"

#include "RecorderKit/PulseAudio.h"
#include "RecorderKit/V4L2Camera.h"

#include <QCoreApplication>

namespace orlentis {

namespace CaptureSources {

QString systemDialogTitle()
{
    return QCoreApplication::translate("CaptureSources", "Choose in the system dialog");
}

// A kept display supplies the name in any case, but its frame and scale count only while nothing
// is shared: with an empty sharedFrame a kept 1920x1080 at scale 2 is shown as such.
Lists systemDialogLists(bool windowsOffered, const QRectF& sharedFrame, const std::optional<KeptDisplay>& kept)
{
    Lists lists;
    DisplayInfo display;
    display.id = systemDialogID;
    display.name = kept ? kept->name : systemDialogTitle();
    display.frame = sharedFrame;
    // A picture's frame is in its pixels; the kept one in points of its scale.
    if (kept && sharedFrame.isEmpty()) {
        display.frame = kept->frame;
        display.scale = kept->scale;
    }
    lists.displays.push_back(display);
    lists.displayKept = kept.has_value();
    lists.sharesWindows = windowsOffered;
    // The window entry has the same ID as the display, so only the list it is in tells them apart.
    if (windowsOffered)
        lists.windows.push_back({systemDialogID, systemDialogTitle(), QString(), std::nullopt, QRectF()});
    return lists;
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

// The server's default is returned only if inputSources() lists it too, so the ID can be found
// among microphones().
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
