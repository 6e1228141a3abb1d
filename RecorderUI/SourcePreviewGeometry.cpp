/*
 * Stateless arithmetic that fits a picture into a room and derives from its size where a marked
 * area and the camera bubble lie.
 */
#include "SourcePreviewGeometry.h"

#include <QImage>
#include <algorithm>

namespace orlentis::SourcePreviewGeometry {

double aspect(const QImage& preview)
{
    if (preview.isNull() || preview.height() < 1)
        return placeholderAspect;
    return double(preview.width()) / preview.height();
}

// For aspect 1.6, a room of 400 x 100 gives 160 x 100, limited by height; a room of 100 x 100
// gives 100 x 62.5, limited by width.
QSizeF fittedSize(const QSizeF& room, double aspect)
{
    if (room.width() <= 0 || room.height() <= 0 || aspect <= 0)
        return QSizeF(0, 0);
    const double width = std::min(room.height() * aspect, room.width());
    return QSizeF(width, width / aspect);
}

QRectF fittedRect(const QRectF& room, double aspect)
{
    const QSizeF size = fittedSize(room.size(), aspect);
    return QRectF(room.center().x() - size.width() / 2, room.center().y() - size.height() / 2, size.width(),
        size.height());
}

// One scale serves both axes: at 480 points for 1920 pixels it is 0.25, so x 960 lands at 240. The
// result counts from the preview's own corner.
QRectF markedArea(const QRectF& area, double displayWidth, double previewWidth)
{
    if (displayWidth <= 0)
        return {};
    const double s = previewWidth / displayWidth;
    return QRectF(area.x() * s, area.y() * s, area.width() * s, area.height() * s);
}

// The minimum takes over below a width of 375.
double bubbleDiameter(double previewWidth)
{
    return std::max(previewWidth * 0.16, 60.0);
}

double bubbleMargin(double previewWidth)
{
    return previewWidth * 0.03;
}

// On a 500 x 300 preview the diameter is 80 and the margin 15, so the bubble's top left is (15,
// 205).
QRectF bubbleRect(const QSizeF& preview)
{
    const double d = bubbleDiameter(preview.width());
    const double margin = bubbleMargin(preview.width());
    return QRectF(margin, preview.height() - margin - d, d, d);
}

} // namespace orlentis::SourcePreviewGeometry
