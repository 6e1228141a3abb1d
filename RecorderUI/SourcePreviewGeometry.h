// The measures of the recorder page's source preview: how a screenshot is
// fitted into the room it gets, where a chosen area lies on it, and the size
// and place of the live camera bubble in its corner.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <optional>

class QImage;

namespace orlentis::SourcePreviewGeometry {

// The aspect of the placeholder shown while there is no screenshot.
constexpr double placeholderAspect = 1.6;

// The screenshot's width over its height, or the placeholder's.
double aspect(const QImage& preview);
// The size of the preview (or its placeholder) in a room of `room`: as wide
// as the room allows at the room's height, never wider than the room.
QSizeF fittedSize(const QSizeF& room, double aspect);
// The preview's rectangle centred in `room`.
QRectF fittedRect(const QRectF& room, double aspect);

// The chosen area, given in pixels of a display `displayWidth` pixels wide,
// marked on a preview `previewWidth` points wide (origin top-left).
QRectF markedArea(const QRectF& area, double displayWidth, double previewWidth);

// The camera bubble on a preview of `preview` size: its diameter is 16 % of
// the preview's width but at least 60 points, and it stands 3 % of the width
// from the left and bottom edges.
double bubbleDiameter(double previewWidth);
double bubbleMargin(double previewWidth);
QRectF bubbleRect(const QSizeF& preview);

} // namespace orlentis::SourcePreviewGeometry
