// A display or window as an X11 recording sees it (never with the pointer
// drawn in), grabbed at once for choosing a source, and thumbnails of windows.
#pragma once

#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/SourcePreview.h"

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

} // namespace orlentis::SourcePreview
