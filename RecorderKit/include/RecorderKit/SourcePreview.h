// Still pictures of what a recording would capture, for choosing a source: a
// display or window as the recording sees it (never with the pointer drawn
// in), scaled down to a largest width, and thumbnails of windows.
#pragma once

#include "RecorderKit/RecordingOptions.h"

#include <QHash>
#include <QImage>
#include <vector>

namespace orlentis::SourcePreview {

// An area is previewed as its whole display. Throws X11Error when the X
// server cannot be read and RecorderError::sourceNotFound when the display
// or window is gone.
QImage image(const RecordingOptions::Source& source, int maxWidth);
// One picture per window that could be captured; never fails.
QHash<uint32_t, QImage> thumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth);

// The preview's pixel size for a capture of `width` × `height` pixels:
// never enlarged, each side truncated on its own, at least 2.
QSize scaledSize(int width, int height, int maxWidth);

} // namespace orlentis::SourcePreview
