// What every frame of one recording's edits needs and is loaded once: its
// pointer track and the cursor pictures the track names. Built once per
// opened recording (or export) and shared by every render scene made from it,
// with the backdrops those scenes have drawn.
#pragma once

#include "EditorKit/render/BackdropCache.h"
#include "EditorKit/render/Canvas.h"
#include "EditorKit/render/PointerTrack.h"

#include <QHash>
#include <memory>

namespace orlentis {

struct SceneResources {
    PointerTrack pointer;
    // Cursor pictures by shape id; an id whose picture did not load has none.
    QHash<QString, std::shared_ptr<const render::Canvas>> cursorImages;
    // Shared by copies: a scene built after an edit that kept the background
    // takes the backdrop drawn before it.
    std::shared_ptr<render::BackdropCache> backdrops = std::make_shared<render::BackdropCache>();

    SceneResources() = default;
    SceneResources(PointerTrack pointer, QHash<QString, std::shared_ptr<const render::Canvas>> cursorImages)
        : pointer(std::move(pointer))
        , cursorImages(std::move(cursorImages))
    {
    }
    // Reads events.jsonl and the pictures in the bundle's cursors folder. A
    // cursor id is only ever a plain file name inside that folder: an id that
    // would name anything else (a path, "..", a link leading out) gets no
    // picture. Never fails.
    explicit SceneResources(const OpenedRecording& recording);
};

} // namespace orlentis
