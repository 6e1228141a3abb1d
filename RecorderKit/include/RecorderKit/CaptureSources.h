// What can be recorded: the displays and windows (the X server's, listed by
// x11/X11Sources.h, or the Wayland desktop's dialog's choices), and the
// microphones (PulseAudio sources) and cameras (V4L2 capture devices)
// attached, as plain values whose ids go into the recording options. The
// lists of this desktop are loaded by its back-end (CaptureBackend.h).
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace orlentis {

struct DisplayInfo {
    uint32_t id = 0;
    QString name;
    QRectF frame; // global points, origin at the top-left of the screen
    double scale = 1.0;

    QSizeF pixelSize() const { return QSizeF(frame.width() * scale, frame.height() * scale); }
    bool operator==(const DisplayInfo& other) const = default;
};

struct WindowInfo {
    uint32_t id = 0;
    QString title;
    QString appName;
    std::optional<QString> bundleID;
    QRectF frame;

    bool operator==(const WindowInfo& other) const = default;
};

struct DeviceInfo {
    QString id;
    QString name;

    bool operator==(const DeviceInfo& other) const = default;
};

namespace CaptureSources {

struct Lists {
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;
    // Whether single windows can be recorded here at all (an empty list may
    // only mean that none is open); where not, the desktop shares whole
    // displays only.
    bool sharesWindows = true;
    // Where the desktop's dialog chooses: whether it shares the display
    // chosen last time again without asking (the display is then that one,
    // by its name), rather than asking which when the recording starts.
    bool displayKept = false;
    // Whether a recording keeps the pointer apart from the screen's picture
    // (its moves in the events file), rather than the desktop drawing it
    // into the picture.
    bool pointerSeparate = true;
};

// The display a desktop shares again without its dialog: the one chosen last
// time, by the name this desktop's screens give it and where it lies
// (empty when not known), with its backing scale.
struct KeptDisplay {
    QString name;
    QRectF frame;
    double scale = 1.0;
};

// On Wayland no client may list the displays and windows: the desktop asks
// in its own dialog when a recording starts. The lists then hold one choice
// each under this id and title: the display, and the window when the desktop
// can share single windows. The display has no frame until the desktop has
// shared it: `sharedFrame` is then where the shared display lies, in the
// pixels of its picture (the units of an area drawn on that picture). Where
// the desktop keeps the display chosen last time (`kept`), the display is
// named as that one, and lies where it does until a picture says otherwise.
inline constexpr uint32_t systemDialogID = 1;
QString systemDialogTitle();
Lists systemDialogLists(bool windowsOffered, const QRectF& sharedFrame = {}, const std::optional<KeptDisplay>& kept = {});

} // namespace CaptureSources

namespace CaptureDevices {

// PulseAudio sources that are not monitors of a sink; id is the source name.
std::vector<DeviceInfo> microphones();
// V4L2 video capture devices; id is the stable /dev/v4l/by-id path when
// there is one, else the /dev/video node.
std::vector<DeviceInfo> cameras();
std::optional<QString> defaultMicrophoneID();
std::optional<QString> defaultCameraID();

} // namespace CaptureDevices

} // namespace orlentis
