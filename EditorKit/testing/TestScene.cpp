// Synthetic bundles and frames (see TestScene.h).
#include "EditorKit/testing/TestScene.h"

#include "OrlentisCore/Error.h"

#include <cairo.h>

#include <QDir>
#include <QFile>
#include <cmath>

namespace orlentis::render {

namespace {

// Builds a small recording bundle on disk and draws stand-alone screen and camera frames, all from
// formulas, so the same arguments give the same drawing. Each drawing routine borrows a Canvas's
// pixels through contextFor, paints with cairo, and must call finish before the canvas is saved or
// returned. writeBundle writes the manifest, the pointer events, the cursor picture and the
// transcript around one shared clock that starts at host time 100. The frame routines touch no
// files, and take their motion from the frame number alone.
cairo_t* contextFor(Canvas& canvas, cairo_surface_t** surface)
{
    *surface = cairo_image_surface_create_for_data(canvas.bits(), CAIRO_FORMAT_ARGB32, canvas.width(), canvas.height(),
        canvas.stride());
    return cairo_create(*surface);
}

void finish(cairo_t* cr, cairo_surface_t* surface)
{
    // The context holds its own reference to the surface, so it goes first; the flush then
    // completes pending drawing into the canvas's memory before the last reference is dropped.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A short write counts as a failure too, not just a file that won't open.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw FileError::fromErrno(path, errno);
}

// Where the pointer is at t, in pixels of the picture (y down).
QPointF pointerAt(double t, QSize screen)
{
    // The sines keep the pointer within 20–80 % of the width and 25–75 % of the height. At t = 0
    // it is at half the width and, as sin(1) is about 0.841, at 0.71 of the height.
    return {screen.width() * (0.5 + 0.3 * std::sin(t * 0.9)), screen.height() * (0.5 + 0.25 * std::sin(t * 1.3 + 1))};
}

} // namespace

RecordingManifest TestScene::writeBundle(const QString& bundle, QSize screen, double seconds)
{
    RecordingManifest manifest;
    manifest.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    manifest.finished = true;
    manifest.source.kind = QStringLiteral("display");
    manifest.source.displayID = 1;
    manifest.source.captureRect = QRectF(0, 0, screen.width(), screen.height());
    manifest.source.pixelSize = QSizeF(screen);
    manifest.source.scale = 1;
    manifest.source.primaryScreenHeight = screen.height();
    manifest.source.fps = 30;
    // Both tracks start at host time 100, so the camera has no offset from the screen. The movies
    // are only named here; this function doesn't write them.
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 100.0, {}, {}, {}});
    manifest.tracks.insert(QStringLiteral("camera"), {QStringLiteral("camera.mov"), 100.0, {}, {}, {}});
    manifest.write(QDir(bundle).filePath(RecordingManifest::projectFile));

    QByteArray events;
    const double host = 100; // the screen track's hostStart
    // The size 22 × 32 is half the 44 × 64 picture drawn below, and the point (2, 2) is the tip
    // where its outline starts. The id matches the file name arrow.png.
    events += QByteArrayLiteral("{\"h\":32.0,\"hx\":2.0,\"hy\":2.0,\"id\":\"arrow\",\"t\":100.0,\"type\":\"cursor\",\"w\":22.0}\n");
    // The end is included: 5 seconds give i = 0 to 300, so 301 moves with the last at host time
    // 105.
    for (int i = 0; i <= int(seconds * 60); ++i) {
        const double t = i / 60.0;
        const QPointF p = pointerAt(t, screen);
        // Events count y upwards while pointerAt counts it downwards, hence the subtraction: on a
        // screen 1000 high the first y is 1000 - 710.37 = 289.63.
        events += QStringLiteral("{\"t\":%1,\"type\":\"move\",\"x\":%2,\"y\":%3}\n")
                      .arg(host + t, 0, 'f', 4)
                      .arg(p.x(), 0, 'f', 2)
                      .arg(screen.height() - p.y(), 0, 'f', 2)
                      .toUtf8();
        // One press a second, at 0.9 s, 1.9 s and so on, at the position of the move just written.
        // A recording shorter than 0.9 s gets none.
        if (i % 60 == 54) {
            events += QStringLiteral("{\"button\":1,\"t\":%1,\"type\":\"down\",\"x\":%2,\"y\":%3}\n")
                          .arg(host + t, 0, 'f', 4)
                          .arg(p.x(), 0, 'f', 2)
                          .arg(screen.height() - p.y(), 0, 'f', 2)
                          .toUtf8();
        }
    }
    writeFile(QDir(bundle).filePath(QStringLiteral("events.jsonl")), events);

    // An arrow cursor at twice its point size, as a HiDPI desktop draws it.
    QDir(bundle).mkpath(QStringLiteral("cursors"));
    Canvas arrow(44, 64);
    cairo_surface_t* surface;
    cairo_t* cr = contextFor(arrow, &surface);
    // From here on the path and the line width are in points; each covers two pixels.
    cairo_scale(cr, 2, 2);
    cairo_move_to(cr, 2, 2);
    cairo_line_to(cr, 2, 26);
    cairo_line_to(cr, 8, 20);
    cairo_line_to(cr, 12, 30);
    cairo_line_to(cr, 16, 28);
    cairo_line_to(cr, 12, 18);
    cairo_line_to(cr, 20, 18);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Preserving the path leaves it for the white stroke below; a plain fill would clear it and
    // the outline would be missing.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    finish(cr, surface);
    // savePNG reports only success or failure, so a general I/O error code stands in for the
    // cause.
    if (!arrow.savePNG(QDir(bundle).filePath(QStringLiteral("cursors/arrow.png"))))
        throw FileError(QStringLiteral("The cursor picture could not be written."), EIO);

    transcript(seconds).save(bundle);
    return manifest;
}

Transcript TestScene::transcript(double seconds)
{
    Transcript transcript;
    transcript.locale = QStringLiteral("en-US");
    const QStringList words = QStringLiteral("Here is the new dashboard. Click the export button to share it.").split(' ');
    double t = 0.3;
    // The time is checked only before each round of twelve words, so the last round may run past
    // the end. A round takes 12 × 0.35 + 1 = 5.2 s: for 6 seconds the second starts at 5.5 and its
    // last word ends at 9.65.
    while (t < seconds) {
        for (const QString& word : words) {
            transcript.words.append({word, t, t + 0.3});
            t += 0.35;
        }
        t += 1;
    }
    return transcript;
}

EditModel TestScene::editWithEveryLayer(double seconds)
{
    Background background = Background::gradientPresets().at(1).second; // "Ocean"
    // Replaces the preset's own corner radius of 0.02.
    background.cornerRadius = 0.03;
    EditModel edit(seconds, true, background);
    edit.pointer.scale = 1.5;
    edit.camera.hideWhenZoomed = false;
    edit.camera.roundness = 0.5;
    // The end is cut to the recording's length, so 4 seconds give a zoom from 2 to 4; a segment of
    // positive length needs more than 2 seconds. The id is new on each call, so two such edits
    // differ in it.
    edit.zooms = {ZoomSegment(QUuid::createUuid(), 2, std::min(6.0, seconds), 1.6, ZoomSegment::Focus::followPointer())};
    return edit;
}

Canvas TestScene::screenFrame(QSize size, int frame)
{
    Canvas canvas(size.width(), size.height());
    cairo_surface_t* surface;
    cairo_t* cr = contextFor(canvas, &surface);
    const double w = size.width(), h = size.height();
    cairo_pattern_t* desk = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(desk, 0, 0.20, 0.24, 0.32);
    cairo_pattern_add_color_stop_rgb(desk, 1, 0.36, 0.30, 0.42);
    cairo_set_source(cr, desk);
    cairo_paint(cr);
    // The context keeps its own reference to the pattern, so this one can be released as soon as
    // the source is set.
    cairo_pattern_destroy(desk);
    // Two windows with title bars and lines of "text".
    const double shift = (frame % 120) * w / 1200;
    for (int i = 0; i < 2; ++i) {
        // Only the first window moves, by up to 119/1200 of the width before it jumps back, so
        // frames 120 apart are alike. Its right edge starts at 0.50 w and the second window begins
        // at 0.53 w, so past frame 36 the second, drawn later, covers part of it.
        const double x = w * (0.08 + 0.45 * i) + (i == 0 ? shift : 0), y = h * (0.1 + 0.12 * i);
        const double ww = w * 0.42, wh = h * 0.6;
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.96);
        cairo_rectangle(cr, x, y, ww, wh);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.85, 0.86, 0.88);
        cairo_rectangle(cr, x, y, ww, h * 0.04);
        cairo_fill(cr);
        for (int dot = 0; dot < 3; ++dot) {
            cairo_set_source_rgb(cr, dot == 0 ? 0.95 : 0.6, dot == 1 ? 0.8 : 0.4, 0.3);
            // The fill after each arc clears the path; otherwise cairo would join the next dot to
            // this one with a line.
            cairo_arc(cr, x + h * (0.02 + 0.025 * dot), y + h * 0.02, h * 0.008, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.2, 0.22, 0.25);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, h * 0.022);
        for (int line = 0; line < 12; ++line) {
            // Baselines run from 0.08 h to 0.52 h below the window's top, inside its height of 0.6
            // h.
            cairo_move_to(cr, x + w * 0.015, y + h * (0.08 + 0.04 * line));
            cairo_show_text(cr, line % 3 == 0 ? "Quarterly report: revenue, users and retention" : "The quick brown fox jumps over the lazy dog 0123456789");
        }
    }
    finish(cr, surface);
    return canvas;
}

Canvas TestScene::cameraFrame(QSize size, int frame)
{
    Canvas canvas(size.width(), size.height());
    cairo_surface_t* surface;
    cairo_t* cr = contextFor(canvas, &surface);
    const double w = size.width(), h = size.height();
    cairo_pattern_t* wall = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(wall, 0, 0.55, 0.62, 0.58);
    cairo_pattern_add_color_stop_rgb(wall, 1, 0.30, 0.33, 0.30);
    cairo_set_source(cr, wall);
    cairo_paint(cr);
    cairo_pattern_destroy(wall);
    // A head and shoulders, nodding slightly; an object on the left to show mirroring.
    const double nod = std::sin(frame * 0.2) * h * 0.01;
    cairo_set_source_rgb(cr, 0.2, 0.25, 0.45);
    // With y down, the angles from π to 2π trace the upper half of the circle, whose top is at
    // 1.05 h - 0.42 h = 0.63 h.
    cairo_arc(cr, w / 2, h * 1.05, h * 0.42, M_PI, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.93, 0.76, 0.62);
    // The nod moves the head by at most 0.01 h, so its lower edge stays between 0.64 h and 0.66 h
    // and always overlaps the shoulders. One nod takes about 31 frames.
    cairo_arc(cr, w / 2, h * 0.45 + nod, h * 0.2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.3, 0.2);
    // The rest of the picture is symmetric about the middle, so this bar alone tells a mirrored
    // frame from a plain one.
    cairo_rectangle(cr, w * 0.3, h * 0.3, w * 0.05, h * 0.3);
    cairo_fill(cr);
    finish(cr, surface);
    return canvas;
}

} // namespace orlentis::render
