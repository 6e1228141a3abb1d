// Choosing an area of a display to record. The recorder asks an area
// selector for one rectangle and waits; the selector answers once, with the
// rectangle or with nothing when the user cancelled or there was no screen to
// select on.
#pragma once

#include <QFuture>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

struct AreaSelection {
    uint32_t displayID = 0;
    // The display's own pixels relative to its top-left corner, y downwards,
    // whole-number edges, whatever scale the desktop draws it at.
    QRectF rect;

    bool operator==(const AreaSelection& other) const = default;
};

class AreaSelector {
public:
    using Factory = std::function<std::unique_ptr<AreaSelector>()>;

    virtual ~AreaSelector() = default;
    // Finishes exactly once.
    virtual QFuture<std::optional<AreaSelection>> run() = 0;

    // A selector that cancels at once, for when no screen can show one.
    static std::unique_ptr<AreaSelector> cancelling();

    // The selection of a rectangle drawn on a screen in its points (y
    // downwards) where one point is `pixelRatio` of the screen's pixels: the
    // smallest rectangle in those pixels with whole-number edges holding it.
    static QRectF finishedRect(const QRectF& drawn, double pixelRatio = 1.0);

    // What a drag from `start` to `end` selects on a screen `bounds` large
    // (all in its points, y downwards) where one point is `pixelRatio` of the
    // screen's pixels, in those pixels: whole-number edges, inside the
    // screen, the corner where the drag began on the pixel border nearest
    // it, and the opposite one on the border nearest the pointer that leaves
    // an even width and height, the only sizes a recording holds.
    static QRect draggedRect(QPointF start, QPointF end, QSizeF bounds, double pixelRatio);
};

} // namespace orlentis
