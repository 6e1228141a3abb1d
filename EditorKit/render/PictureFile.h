// Reading a picture file (cursor pictures, background images) into a canvas
// through the image layer, whose decoders refuse pictures beyond its pixel
// limit.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <QString>
#include <memory>

namespace orlentis::render {

// The picture upright (its stored orientation applied), premultiplied; null
// when the file is missing, not a picture we decode, or too large.
std::shared_ptr<const Canvas> loadPicture(const QString& path);

} // namespace orlentis::render
