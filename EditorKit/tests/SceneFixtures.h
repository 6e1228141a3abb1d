// Small scenes for the render engine's tests: a manifest of a recording made
// at scale 1 on a display as large as its picture, solid pictures and events.
#pragma once

#include "EditorKit/render/RenderScene.h"

#include <QColor>

namespace orlentis::testing {

inline RecordingManifest manifestOf(QSizeF pixels)
{
    RecordingManifest manifest;
    manifest.source.captureRect = QRectF(QPointF(0, 0), pixels);
    manifest.source.pixelSize = pixels;
    manifest.source.scale = 1;
    manifest.source.primaryScreenHeight = pixels.height();
    manifest.source.fps = 30;
    manifest.tracks.insert("screen", {"screen.mov", 0.0, {}, {}, {}});
    return manifest;
}

// An event at a source pixel (x, y down) of such a recording.
inline PointerTrack::Event eventAt(const QString& type, double t, QPointF pixel, double pictureHeight)
{
    return {t, type, pixel.x(), pictureHeight - pixel.y(), {}, {}, {}, {}, {}};
}

inline EditModel editOn(const Background& background)
{
    EditModel edit(10, true, background);
    edit.camera.visible = false;
    return edit;
}

inline render::Canvas solidPicture(int width, int height, std::uint32_t argb)
{
    render::Canvas canvas(width, height);
    canvas.fill(argb);
    return canvas;
}

inline int red(std::uint32_t argb) { return int(argb >> 16 & 0xff); }
inline int green(std::uint32_t argb) { return int(argb >> 8 & 0xff); }
inline int blue(std::uint32_t argb) { return int(argb & 0xff); }

} // namespace orlentis::testing
