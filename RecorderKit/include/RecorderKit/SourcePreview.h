// Still pictures of what a recording would capture, for choosing a source,
// scaled down to a largest width: grabbed from the X server by
// x11/X11SourcePreview.h, or the picture the desktop gave.
#pragma once

#include <QSize>

namespace orlentis::SourcePreview {

// The preview's pixel size for a capture of `width` × `height` pixels:
// never enlarged, each side truncated on its own, at least 2.
QSize scaledSize(int width, int height, int maxWidth);

} // namespace orlentis::SourcePreview
