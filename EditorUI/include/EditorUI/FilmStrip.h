// The pictures of the editor's film strip: frames of the recording's screen
// track at chosen source times, at most 320 × 320 pixels, read on a few
// threads at once.
#pragma once

#include "EditorUI/EditorServices.h"

namespace orlentis {

class FilmStrip {
public:
    FilmStrip() = delete;

    static constexpr int maximumSide = 320;

    // One picture per time that could be read, in time order: the one on
    // screen at that time, as the preview shows it there. An unreadable
    // screen file gives none. Blocks.
    static QList<EditorThumbnail> pictures(const OpenedRecording& recording, const QList<double>& times);
};

} // namespace orlentis
