// One clip block of the timeline's clip row: a film strip of the recording
// under the clip (following its speed and trimmed start), its outline, an
// orange badge with its speed when that is not 1, and its edited length.
// Only the tiles inside the part being painted are looked up and drawn.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorUI/EditorServices.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <optional>

class QPainter;
class QPalette;

namespace orlentis {

struct ClipView {
    SourceRange segment; // as shown (trimmed while a trim is under way)
    double scale = 1; // points per output second
    const QList<EditorThumbnail>* thumbnails = nullptr; // ascending by time
    double aspect = 16.0 / 9; // width ÷ height of the recorded frame
    bool selected = false;
    // The thumbnails already scaled to one tile (tileImages()), in the same
    // order; scaling each picture at every paint costs far more than drawing it.
    const QList<QImage>* tileImages = nullptr;

    // The thumbnails scaled to a tile of `height` points on a device of `pixelRatio`.
    static QList<QImage> scaledTiles(const QList<EditorThumbnail>& thumbnails, double aspect, double height,
        double pixelRatio);

    struct Tile {
        QRectF rect; // in the block, x = 0 at its left
        qsizetype thumbnail; // index into thumbnails
    };

    double tileWidth(double height) const;
    // The last thumbnail not after `source`, or the first when all are after it.
    qsizetype thumbnailIndex(double source) const;
    // The film strip's tiles of a block `width` × `height` that meet [fromX, toX].
    QList<Tile> tiles(double width, double height, double fromX, double toX) const;

    // "1.25×" when the speed is not 1.
    std::optional<QString> badgeText() const;
    // "3.0s" when the edited length is more than 56 points wide; its tenths
    // cut as the transport and the export panel cut them (14.37 s: "14.3s").
    std::optional<QString> lengthText() const;

    void paint(QPainter& painter, const QRectF& frame, const QRectF& exposed, const QPalette& palette) const;
};

} // namespace orlentis
