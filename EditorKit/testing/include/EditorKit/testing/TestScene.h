// A synthetic recording bundle and synthetic frames for the render engine's
// tests and benchmarks: a desktop-like screen picture, a camera picture, a
// pointer that moves and clicks with a cursor picture, a transcript, and an
// edit with every layer on. Made on the spot; nothing binary is kept.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/render/Canvas.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QSize>
#include <QString>

namespace orlentis::render {

struct TestScene {
    // Writes project.json, events.jsonl, cursors/arrow.png and transcript.json
    // into `bundle` (an existing folder) for a recording of `seconds` at
    // `screen` pixels, and returns the manifest. Throws FileError.
    static RecordingManifest writeBundle(const QString& bundle, QSize screen, double seconds);
    static Transcript transcript(double seconds);
    // Gradient backdrop with padding, corners and shadow, a zoom from 2 s to
    // 6 s following the pointer, ripples, captions and the camera bubble.
    static EditModel editWithEveryLayer(double seconds);

    // Opaque BGRA pictures that change a little with every frame.
    static Canvas screenFrame(QSize size, int frame);
    static Canvas cameraFrame(QSize size, int frame);
};

} // namespace orlentis::render
