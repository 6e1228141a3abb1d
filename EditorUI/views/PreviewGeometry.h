// The arithmetic of the editor's preview: how large the picture is shown in
// the preview area, where the camera bubble and the recorded screen lie on
// it (top-left coordinates, y down), where a camera drag puts the bubble's
// centre, and which point of the recording a click on the zoomed preview
// marks as a zoom's focus (and back, for the focus marker).
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/ZoomSegment.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace orlentis::PreviewGeometry {

// Margin kept around the picture on every side of the preview area.
inline constexpr double margin = 28;

// The picture's size in an area, keeping the canvas's aspect; at least a
// point wide and high.
QSizeF fittedSize(const QSizeF& area, const QSizeF& canvas);

// Where a preview picture of `frame` pixels is drawn on a picture area of
// `area` points: over the whole area when its shape differs from the area's
// by rounding alone (both are whole numbers, the picture even ones), else
// fitted without cropping and centred.
QRectF frameRect(const QSizeF& frame, const QSizeF& area);

// The camera bubble on a preview of `preview` points.
QRectF cameraRect(const CameraLayout& camera, const QSizeF& preview);
// The bubble's custom centre after a drag by `translation`; not limited to 0…1.
NormalizedPoint draggedCameraCenter(const CameraLayout& camera, const QSizeF& preview, const QPointF& translation);

// Where the recorded screen lies on the preview.
QRectF screenRect(const QSizeF& source, const Background& background, const QSizeF& preview);
// The focus a click at `local` (from the screen area's top-left) sets while
// the preview shows `state`, each coordinate within 0…1.
NormalizedPoint focusForClick(const QPointF& local, const QSizeF& screen, const ZoomState& state);
// Where the marker of a focus point stands on the preview.
QPointF focusMarker(const NormalizedPoint& focus, const QRectF& screen, const ZoomState& state);

} // namespace orlentis::PreviewGeometry
