// The backdrops of recent scenes of one recording. A backdrop (the fill, its
// blur and the screen's shadow) costs tens to hundreds of milliseconds to
// draw, while an edit mostly changes other things (cuts, zooms, the camera):
// a new scene with the same background, source size and canvas size takes the
// one drawn before. Shared by the scenes made from one set of resources.
#pragma once

#include "EditorKit/Background.h"
#include "EditorKit/render/Canvas.h"
#include "EditorKit/render/Raster.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <deque>
#include <memory>
#include <mutex>

namespace orlentis::render {

// What is drawn under the screen of every frame on a canvas of one size.
struct Backdrop {
    Canvas picture; // the fill, blurred, with the screen's shadow
    QRectF screen; // where the screen lands, canvas rows
    QRect screenPixels;
    int corner = 0; // side of the rounded corner squares; 0 without rounding
    Mask screenMask; // coverage of the rounded screen rectangle
};

class BackdropCache {
public:
    // Everything a backdrop is drawn from (an image fill by its path).
    struct Key {
        QSize canvas;
        QSizeF source;
        Background background;
        bool operator==(const Key&) const = default;
    };

    std::shared_ptr<const Backdrop> find(const Key& key) const;
    void store(const Key& key, std::shared_ptr<const Backdrop> backdrop);

private:
    // A preview, an export and a thumbnail size may alternate.
    static constexpr std::size_t kept = 4;
    mutable std::mutex m_mutex; // held only to look up or store
    std::deque<std::pair<Key, std::shared_ptr<const Backdrop>>> m_entries; // newest first
};

} // namespace orlentis::render
