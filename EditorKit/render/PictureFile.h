// Reading a picture file (cursor pictures) into a canvas through the image
// layer, whose decoders refuse pictures beyond its pixel limit.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <QString>
#include <memory>

namespace orlentis {
class CodecImage;
}

namespace orlentis::render {

// The picture upright (its stored orientation applied), premultiplied; null
// when the file is missing, not a picture we decode, or too large.
std::shared_ptr<const Canvas> loadPicture(const QString& path);

// A decoded picture as a premultiplied canvas of its size; null when its
// pixels cannot be read.
std::shared_ptr<const Canvas> canvasOf(const CodecImage& image);

} // namespace orlentis::render
