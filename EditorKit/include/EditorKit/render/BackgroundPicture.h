// A background image read as the editor shows it: through the image
// converter's checks (a file that can be read, a kind that is decoded,
// within the pixel limit and the memory the process can spare) and decoded
// at the size it is shown, never at the size it is stored: a 16,000 ×
// 16,000 picture behind a 1000 × 700 recording becomes a picture of about
// 1000 × 1000. The editor reads a chosen image here before it copies it into
// the bundle; the render scene reads its fill here.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

namespace orlentis::BackgroundPicture {

// The size at which a picture of `stored` size (upright) covers `canvas`,
// keeping its proportions: never larger than stored, at least 1 × 1.
QSize shownSize(const QSize& stored, const QSizeF& canvas);

// The picture at `path` upright, premultiplied, at its shownSize for
// `canvas`. Throws what the converter throws for the same file (FileError
// for a file that cannot be read, ImageConversion::Failure for one that is
// no image, of a kind not decoded, too large, or whose reading would take
// more memory than the process can spare), with the converter's words.
std::shared_ptr<const render::Canvas> read(const QString& path, const QSizeF& canvas);

} // namespace orlentis::BackgroundPicture
