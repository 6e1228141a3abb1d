// Shared by the fuzz targets that draw frames: the manifest of a small
// recording, its screen track starting at host time 1000.
#pragma once

#include "RecordingBundle/RecordingManifest.h"

namespace orlentis::fuzzing {

// A window of `pixels` captured at `scale` pixels per point, at (10, 20)
// points on a 1080-point-high display.
inline RecordingManifest recording(QSizeF pixels, double scale)
{
    RecordingManifest manifest;
    manifest.source.kind = QStringLiteral("window");
    manifest.source.captureRect = QRectF(QPointF(10, 20), pixels / scale);
    manifest.source.pixelSize = pixels;
    manifest.source.scale = scale;
    manifest.source.primaryScreenHeight = 1080;
    manifest.source.fps = 30;
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 1000, {}, {}, {}});
    return manifest;
}

} // namespace orlentis::fuzzing
