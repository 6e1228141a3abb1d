/*
 * Turns a capture rectangle and the recording options into the configuration and source
 * description of a capture, with even pixel sizes.
 */
#include "RecorderKit/CaptureSetup.h"

#include "RecorderKit/RecorderError.h"

#include <cmath>

namespace orlentis {

// Rounds outward to whole numbers, then drops an odd last one from width and height. From 10.4 to
// 110.2 gives 10 and 111, so 101, which becomes 100.
QRectF recordedArea(const QRectF& r)
{
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    const double width = double(int(std::ceil(r.right()) - left) & ~1);
    const double height = double(int(std::ceil(r.bottom()) - top) & ~1);
    return QRectF(left, top, width, height);
}

namespace {

int evenPixels(double points, double scale)
{
    const double pixels = points * scale;
    // Written as a negation so that NaN is refused too; the upper limit keeps the conversion to
    // int in range.
    if (!(pixels > 0) || pixels > 1e9)
        return 0;
    return int(pixels) & ~1;
}

} // namespace

void completeCaptureSetup(CaptureSetup& setup, const RecordingOptions& options, const QRectF& captureRect, double primaryScreenHeight)
{
    const double scale = setup.filter.pointPixelScale;
    auto& configuration = setup.configuration;
    configuration.width = evenPixels(captureRect.width(), scale);
    configuration.height = evenPixels(captureRect.height(), scale);
    // Also reached by a side under two pixels, as 1.9 becomes 1 and then 0.
    if (configuration.width == 0 || configuration.height == 0)
        throw RecorderError::sourceNotFound();
    configuration.fps = options.fps;
    configuration.channelCount = 2;
    if (options.microphoneID)
        configuration.microphoneCaptureDeviceID = *options.microphoneID;

    setup.source.captureRect = captureRect;
    setup.source.pixelSize = QSizeF(configuration.width, configuration.height);
    setup.source.scale = scale;
    setup.source.primaryScreenHeight = primaryScreenHeight;
    setup.source.fps = options.fps;
}

} // namespace orlentis
