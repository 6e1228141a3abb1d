#include "RecorderKit/CaptureSetup.h"

#include "RecorderKit/RecorderError.h"

#include <cmath>

namespace orlentis {

namespace {

const XMonitor* findDisplay(const ShareableContent& content, uint32_t id)
{
    for (const auto& monitor : content.displays) {
        if (monitor.id == id)
            return &monitor;
    }
    return nullptr;
}

} // namespace

QRectF integralRect(const QRectF& r)
{
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    const double right = std::ceil(r.right());
    const double bottom = std::ceil(r.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

namespace {

int evenPixels(double points, double scale)
{
    const double pixels = points * scale;
    if (!(pixels > 0) || pixels > 1e9)
        return 0;
    return int(pixels) & ~1;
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
            const QRectF clipped = source.rect().normalized().intersected(QRectF(0, 0, frame.width(), frame.height()));
            if (clipped.isEmpty())
                throw RecorderError::sourceNotFound();
            const QRectF sourceRect = integralRect(clipped);
            setup.configuration.sourceRect = sourceRect;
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
    // X11 draws one pixel per point.
    completeCaptureSetup(setup, options, captureRect, content.primaryScreenHeight);
    return setup;
}

void completeCaptureSetup(CaptureSetup& setup, const RecordingOptions& options, const QRectF& captureRect, double primaryScreenHeight)
{
    const double scale = setup.filter.pointPixelScale;
    auto& configuration = setup.configuration;
    configuration.width = evenPixels(captureRect.width(), scale);
    configuration.height = evenPixels(captureRect.height(), scale);
    if (configuration.width == 0 || configuration.height == 0)
        throw RecorderError::sourceNotFound();
    configuration.fps = options.fps;
    configuration.pixelFormat = media::PixelFormat::nv12;
    configuration.showsCursor = false;
    configuration.queueDepth = 8;
    if (options.systemAudio) {
        configuration.capturesAudio = true;
        configuration.sampleRate = 48000;
        configuration.channelCount = 2;
        configuration.excludesCurrentProcessAudio = true;
    }
    if (options.microphoneID) {
        configuration.captureMicrophone = true;
        configuration.microphoneCaptureDeviceID = *options.microphoneID;
    }

    setup.source.captureRect = captureRect;
    setup.source.pixelSize = QSizeF(configuration.width, configuration.height);
    setup.source.scale = scale;
    setup.source.primaryScreenHeight = primaryScreenHeight;
    setup.source.fps = options.fps;
}

} // namespace orlentis
