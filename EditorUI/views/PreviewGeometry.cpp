/*
 * Converts between the picture area's points, the renderer's rectangles and the 0…1 positions the
 * edit stores. Renderer rectangles pass through one vertical flip, so the results use the widgets'
 * y-down coordinates. The click and marker functions are inverses of each other as long as both
 * get the same zoom state and the click is not clamped. Divisors taken from a size are held at 1
 * or more, so an empty preview or canvas does not divide by zero.
 */
#include "views/PreviewGeometry.h"

#include "EditorKit/render/RenderScene.h"

#include <algorithm>

namespace orlentis::PreviewGeometry {
namespace {

// Renderer rectangles have their origin at the bottom left.
QRectF flipped(const QRectF& rect, double height)
{
    // With y up, bottom() (y plus height) is the edge nearest the top: in a height of 100, y 10
    // and height 20 give a top of 70.
    return QRectF(rect.x(), height - rect.bottom(), rect.width(), rect.height());
}

} // namespace

QSizeF fittedSize(const QSizeF& area, const QSizeF& canvas)
{
    // For an area of 856 × 656 and a canvas of 1920 × 1080, 800 × 600 is available; the height
    // would allow a width of 1067, so 800 wins and the result is 800 × 450.
    const double availableWidth = std::max(area.width() - 2 * margin, 1.0);
    const double availableHeight = std::max(area.height() - 2 * margin, 1.0);
    const double aspect = std::max(canvas.width(), 1.0) / std::max(canvas.height(), 1.0);
    const double width = std::min(availableHeight * aspect, availableWidth);
    return QSizeF(width, width / aspect);
}

QRectF frameRect(const QSizeF& frame, const QSizeF& area)
{
    const QSizeF fitted = frame.scaled(area, Qt::KeepAspectRatio);
    // Letterboxing a pixel or two would leave a line of the black behind.
    if (area.width() - fitted.width() < 2 && area.height() - fitted.height() < 2)
        return QRectF(QPointF(0, 0), area);
    return QRectF(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
}

QRectF cameraRect(const CameraLayout& camera, const QSizeF& preview)
{
    return flipped(camera.rect(preview), preview.height());
}

NormalizedPoint draggedCameraCenter(const CameraLayout& camera, const QSizeF& preview, const QPointF& translation)
{
    const QRectF r = cameraRect(camera, preview);
    return NormalizedPoint {(r.center().x() + translation.x()) / std::max(preview.width(), 1.0),
        (r.center().y() + translation.y()) / std::max(preview.height(), 1.0)};
}

QRectF screenRect(const QSizeF& source, const Background& background, const QSizeF& preview)
{
    return flipped(RenderScene::screenRect(source, background, preview), preview.height());
}

NormalizedPoint focusForClick(const QPointF& local, const QSizeF& screen, const ZoomState& state)
{
    // A zoom of 2 shows half the recording, so offsets from the middle count half: with the centre
    // at 0.5, a click at three quarters of the width gives 0.5 + 0.25 / 2 = 0.625.
    const double k = state.scale;
    return NormalizedPoint {std::clamp(state.center.x + (local.x() / std::max(screen.width(), 1.0) - 0.5) / k, 0.0, 1.0),
        std::clamp(state.center.y + (local.y() / std::max(screen.height(), 1.0) - 0.5) / k, 0.0, 1.0)};
}

QPointF focusMarker(const NormalizedPoint& focus, const QRectF& screen, const ZoomState& state)
{
    const double k = state.scale;
    return QPointF(screen.left() + (k * (focus.x - state.center.x) + 0.5) * screen.width(),
        screen.top() + (k * (focus.y - state.center.y) + 0.5) * screen.height());
}

} // namespace orlentis::PreviewGeometry
