// What a recording or a preview captures and how: the filter (a display or a
// region of it, or one window by itself), the stream configuration (pixel
// size, frame rate, sound) and the manifest's source record
// that tells the editor how points map to pixels.
#pragma once

#include "RecordingBundle/RecordingManifest.h"
#include "RecorderKit/RecordingOptions.h"

#include <QRect>
#include <QRectF>
#include <optional>

namespace orlentis {

struct CaptureFilter {
    enum class Kind { display,
        window };
    Kind kind = Kind::display;
    // A display: its frame in root-window pixels. The X server cannot leave
    // this application's own windows out of a display's picture.
    uint32_t displayID = 0;
    QRect displayFrame;
    // One window, captured by itself through XComposite.
    uint32_t windowID = 0;
    double pointPixelScale = 1.0;
    // The desktop's screen (QScreen::name()) of a display chosen in the
    // desktop's dialog, where its stream tells it; empty elsewhere.
    QString screenName;
};

struct StreamConfiguration {
    int width = 0; // pixels, even
    int height = 0;
    // Part of the display to capture, in the display's own pixels from its
    // top-left corner; empty: all of it.
    QRectF sourceRect;
    int fps = 60; // the minimum frame interval is 1/fps
    // The system sound's channels, and the microphone's PulseAudio source
    // (the sound tracks a recording has are those of its options).
    int channelCount = 2;
    QString microphoneCaptureDeviceID;
};

struct CaptureSetup {
    CaptureFilter filter;
    StreamConfiguration configuration;
    RecordingManifest::Source source;
};

// The setup of a source among the X server's displays and windows is made
// by x11/X11Sources.h, that of a portal stream by the stream itself.

// The rest of a setup whose filter and manifest source kind are chosen:
// the even pixel size of `captureRect` (throws RecorderError::sourceNotFound
// when it comes out empty), the frame rate, the sound and the manifest's
// source record.
void completeCaptureSetup(CaptureSetup& setup, const RecordingOptions& options, const QRectF& captureRect, double primaryScreenHeight);
// The pixels recorded of an area `r` of a display, in its pixels: the
// smallest rectangle with whole-number edges holding it, less its last
// column or row where its width or height is odd (the encoder's pictures
// have even sizes), so that the manifest names exactly what is recorded.
QRectF recordedArea(const QRectF& r);

} // namespace orlentis
