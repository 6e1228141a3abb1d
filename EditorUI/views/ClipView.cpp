/*
 * Draws one clip of the timeline as a filmstrip with a rounded outline, a speed badge and a length
 * label. Widths stand for output time: paint() asks tiles() for the exposed stretch, and tiles()
 * converts each tile's middle back to source time to pick a thumbnail. scaledTiles() prepares the
 * images beforehand, in the thumbnails' order and at the tile size, so that paint() can copy them;
 * without a matching set it scales while drawing.
 */
#include "EditorUI/views/ClipView.h"

#include "EditorUI/views/TimeText.h"
#include "OrlentisUI/Symbols.h"
#include "views/EditorColors.h"
#include "views/EditorFonts.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <QtMath>

namespace orlentis {
namespace {

// A capsule with white text (and an optional icon) at `corner` of `area`,
// `inset` points in.
void drawCapsule(QPainter& painter, const QRectF& area, Qt::Corner corner, double inset, const QString& text,
    const QIcon& icon, const QColor& fill, double hPad, double vPad)
{
    // The text is measured in the painter's current font, so callers set the font before calling.
    const QFontMetricsF metrics(painter.font());
    const double iconSize = icon.isNull() ? 0 : metrics.height() - 2;
    const double gap = icon.isNull() ? 0 : 3;
    const QSizeF size(metrics.horizontalAdvance(text) + iconSize + gap + 2 * hPad, metrics.height() + 2 * vPad);
    const bool left = corner == Qt::TopLeftCorner || corner == Qt::BottomLeftCorner;
    const bool top = corner == Qt::TopLeftCorner || corner == Qt::TopRightCorner;
    const QPointF origin(left ? area.left() + inset : area.right() - inset - size.width(),
        top ? area.top() + inset : area.bottom() - inset - size.height());
    const QRectF rect(origin, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, size.height() / 2, size.height() / 2);
    double x = rect.left() + hPad;
    if (!icon.isNull()) {
        icon.paint(&painter, QRectF(x, rect.center().y() - iconSize / 2, iconSize, iconSize).toRect());
        x += iconSize + gap;
    }
    painter.setPen(Qt::white);
    // Drawing text at a point places its baseline there, hence the ascent added to the top
    // padding.
    painter.drawText(QPointF(x, rect.top() + vPad + metrics.ascent()), text);
}

} // namespace

double ClipView::tileWidth(double height) const
{
    const double width = height * aspect;
    // The floor of 8 also covers a zero height and an aspect that is not finite, so tiles() never
    // divides by zero and its loop always advances.
    return std::isfinite(width) ? std::max(width, 8.0) : 8.0;
}

qsizetype ClipView::thumbnailIndex(double source) const
{
    // tiles() makes the same test first, so its tiles never carry -1 and paint() can index with
    // them directly.
    if (!thumbnails || thumbnails->isEmpty())
        return -1;
    // Ascending by time: the last one not after `source`.
    const auto after = std::upper_bound(thumbnails->begin(), thumbnails->end(), source,
        [](double t, const EditorThumbnail& thumbnail) { return t < thumbnail.time; });
    // With thumbnails at 0, 2 and 4, source 3 finds the one at 4 and steps back to index 1. A
    // source before the first thumbnail still gets index 0.
    return after == thumbnails->begin() ? 0 : (after - thumbnails->begin()) - 1;
}

QList<ClipView::Tile> ClipView::tiles(double width, double height, double fromX, double toX) const
{
    QList<Tile> result;
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!thumbnails || thumbnails->isEmpty() || !(width > 0) || !(scale > 0))
        return result;
    const double tile = tileWidth(height);
    // Tiles sit at whole multiples of the tile width, whatever part is exposed, so a partial
    // repaint lines up with what is already drawn. With tiles 100 wide and fromX 250, the first is
    // k = 2, at x = 200.
    const double first = std::max(0.0, std::floor(fromX / tile));
    for (double k = first;; k += 1) {
        const double x = k * tile;
        if (x >= width || x > toX)
            break;
        // The tile's middle decides its picture. With start 10, speed 2, scale 50 and a tile 100
        // wide at x = 200, the middle is 250, or 5 seconds of output, giving source time 20.
        const double source = segment.start + segment.speed * ((x + tile / 2) / scale);
        result.append(Tile {QRectF(x, 0, tile, height), thumbnailIndex(source)});
    }
    return result;
}

QList<QImage> ClipView::scaledTiles(const QList<EditorThumbnail>& thumbnails, double aspect, double height,
    double pixelRatio)
{
    // Made only to call tileWidth(), which reads nothing but the aspect, so these images get the
    // same width as the tiles they will fill.
    const ClipView view {SourceRange(), 1, nullptr, aspect, false};
    const QSize pixels(int(std::ceil(view.tileWidth(height) * pixelRatio)), int(std::ceil(height * pixelRatio)));
    QList<QImage> scaled;
    scaled.reserve(thumbnails.size());
    for (const EditorThumbnail& thumbnail : thumbnails) {
        QImage image = thumbnail.image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Makes the image measure one tile in logical units, so paint() can draw it at a point
        // without scaling it again.
        image.setDevicePixelRatio(pixelRatio);
        scaled.append(image);
    }
    return scaled;
}

std::optional<QString> ClipView::badgeText() const
{
    if (segment.speed == 1)
        return std::nullopt;
    return speedText(segment.speed);
}

std::optional<QString> ClipView::lengthText() const
{
    const double length = segment.outputDuration();
    // At scale 20, a clip of 2 seconds is 40 points wide and gets no label, while one of 3
    // seconds, at 60, does.
    if (!(scale * length > 56))
        return std::nullopt;
    return orlentis::lengthText(length);
}

void ClipView::paint(QPainter& painter, const QRectF& frame, const QRectF& exposed, const QPalette& palette) const
{
    // Only the corners are drawn antialiased. An antialiased fill over the
    // whole 60-point block makes Qt's raster engine hand it to its thread
    // pool, which costs far more than the drawing when a whole timeline of
    // blocks is painted; so the block is square and its corners are cut by
    // painting the backdrop (the timeline's window colour) over them.
    const double radius = std::min({6.0, frame.width() / 2, frame.height() / 2});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(frame, EditorColors::secondary(palette, 0.25));
    const QRectF visible = exposed.intersected(frame);
    // Only the counts are compared, so tileImages must have been made from these thumbnails for
    // this height and pixel ratio.
    const bool scaled = tileImages && thumbnails && tileImages->size() == thumbnails->size();
    painter.save();
    // The last tile usually reaches past the block's right edge and is cut here.
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // tiles() works from the block's own left edge, so the exposed range is shifted by
    // frame.left() going in and each tile is shifted back below.
    for (const Tile& tile : tiles(frame.width(), frame.height(), visible.left() - frame.left(), visible.right() - frame.left())) {
        const QRectF target = tile.rect.translated(frame.topLeft());
        if (scaled)
            painter.drawImage(target.topLeft(), tileImages->at(tile.thumbnail));
        else
            painter.drawImage(target, thumbnails->at(tile.thumbnail).image);
    }
    painter.restore();

    const double line = selected ? 3 : 1;
    const QColor outline = selected ? EditorColors::accent(palette) : EditorColors::withAlpha(EditorColors::primary(palette), 0.15);
    // The straight parts of the outline, inside the edge.
    painter.fillRect(QRectF(frame.left() + radius, frame.top(), frame.width() - 2 * radius, line), outline);
    painter.fillRect(QRectF(frame.left() + radius, frame.bottom() - line, frame.width() - 2 * radius, line), outline);
    painter.fillRect(QRectF(frame.left(), frame.top() + radius, line, frame.height() - 2 * radius), outline);
    painter.fillRect(QRectF(frame.right() - line, frame.top() + radius, line, frame.height() - 2 * radius), outline);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor backdrop = palette.color(QPalette::Window);
    const double d = 2 * radius;
    // Qt counts these angles counter-clockwise from three o'clock, so each quarter arc runs from
    // `start` to `start` + 90: the top left corner's from 90, twelve o'clock, to 180, nine
    // o'clock.
    const struct {
        QRectF box; // the corner's circle
        QPointF tip; // the block's own corner
        double start; // degrees, where the quarter arc begins
    } corners[] = {
        {QRectF(frame.left(), frame.top(), d, d), frame.topLeft(), 90},
        {QRectF(frame.right() - d, frame.top(), d, d), frame.topRight(), 0},
        {QRectF(frame.right() - d, frame.bottom() - d, d, d), frame.bottomRight(), 270},
        {QRectF(frame.left(), frame.bottom() - d, d, d), frame.bottomLeft(), 180},
    };
    for (const auto& corner : corners) {
        // The area between the block's square corner and the arc, filled with the backdrop to make
        // the corner look round.
        QPainterPath outside;
        outside.moveTo(corner.tip);
        outside.arcTo(corner.box, corner.start, 90);
        outside.closeSubpath();
        painter.setBrush(backdrop);
        painter.drawPath(outside);
        const QRectF inner = corner.box.adjusted(line, line, -line, -line);
        QPainterPath ring;
        ring.arcMoveTo(corner.box, corner.start);
        ring.arcTo(corner.box, corner.start, 90);
        if (inner.isValid())
            ring.arcTo(inner, corner.start + 90, -90);
        ring.closeSubpath();
        painter.setBrush(outline);
        painter.drawPath(ring);
    }

    if (const auto badge = badgeText()) {
        painter.setFont(captionFont(painter.font(), 10, QFont::DemiBold));
        drawCapsule(painter, frame, Qt::TopLeftCorner, selected ? 12 : 5, *badge,
            symbolIcon(QStringLiteral("gauge.with.dots.needle.67percent"), Qt::white), QColor(255, 149, 0), 5, 2);
    }
    if (const auto length = lengthText()) {
        painter.setFont(captionFont(painter.font(), 10, QFont::Medium));
        drawCapsule(painter, frame, Qt::BottomRightCorner, selected ? 14 : 5, *length, QIcon(),
            QColor(0, 0, 0, 140), 6, 2);
    }
    painter.restore();
}

} // namespace orlentis
