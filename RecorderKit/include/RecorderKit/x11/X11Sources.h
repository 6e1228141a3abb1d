// What an X11 recording can capture: the X server's displays and windows as
// the source lists hold them, and the capture setup of a source among them.
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/x11/X11Desktop.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace orlentis {

// The X server's displays and windows at one moment, as a recording or a
// preview sees them (windows of this process included).
struct ShareableContent {
    std::vector<XMonitor> displays;
    std::vector<XWindow> windows;
    double primaryScreenHeight = 0;

    // Throws X11Error when the X server cannot be reached.
    static ShareableContent current();
    // Without the windows when they are not needed (a display's picture).
    static ShareableContent read(const X11Connection& connection, bool withWindows = true);
};

namespace CaptureSources {

// Displays in the server's order and the windows of other processes that
// can be recorded, front-most first.
Lists fromContent(const ShareableContent& content, int64_t ownPid);

DisplayInfo displayInfo(const XMonitor& monitor);
// The display id of the screen Qt names `screenName` (QScreen::name(), the
// RandR output or monitor name); absent when no display has that name.
std::optional<uint32_t> displayID(const QString& screenName);
// A recordable window: a normal window on screen, strictly larger than
// 80 × 80 points, titled, and not one of this process's own.
bool isRecordable(const XWindow& window, int64_t ownPid);

} // namespace CaptureSources

// Throws RecorderError::sourceNotFound when the display or window is gone,
// when the frame rate is not positive, and when the capture comes out empty
// (an area outside its display).
CaptureSetup makeCaptureSetup(const RecordingOptions& options, const ShareableContent& content);

} // namespace orlentis
