// Reading a picture file (cursor pictures, background images) into a canvas
// through the image layer, whose decoders refuse pictures beyond its pixel
// limit; and the rule that keeps a file named by a recording inside the
// folder it belongs to.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <QString>
#include <memory>
#include <optional>

namespace orlentis::render {

// The picture upright (its stored orientation applied), premultiplied; null
// when the file is missing, not a picture we decode, or too large.
std::shared_ptr<const Canvas> loadPicture(const QString& path);

// `name` resolved inside `folder` when it names a file that really lies
// there: no "..", no absolute path, and no symbolic link leading outside.
// `plainName` also refuses any "/" (a single file name). Nothing otherwise,
// or when the file does not exist. Whether it is a regular file is found out
// by whatever opens it (RegularFile.h), as it opens it: a look here could be
// outrun by a FIFO put in its place.
std::optional<QString> fileInside(const QString& folder, const QString& name, bool plainName);

} // namespace orlentis::render
