// timeline [--paints N] [--width W]: paints the editor's timeline of a
// generated one-hour recording (film strip of 48 pictures, a waveform of one
// peak per 0.05 s, 50 clips at mixed speeds, 20 zooms, mutes and added
// sounds) into a strip-sized image, at the narrowest zoom (the whole hour in
// view) and at the widest (200 points per second), scrolled across the
// recording; prints milliseconds per paint for each.
#include "Bench.h"

#include "EditorUI/views/TimelinePainter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <ctime>

namespace orlentis::bench {

namespace {

EditModel hourLongEdit()
{
    EditModel edit(3600, true, Background::none());
    edit.segments.clear();
    const double piece = 3600.0 / 50;
    for (int i = 0; i < 50; ++i) {
        const double speed = i % 7 == 3 ? 2 : (i % 11 == 5 ? 0.5 : 1);
        edit.segments.append(SourceRange(i * piece, (i + 1) * piece - 2, speed));
    }
    for (int i = 0; i < 20; ++i)
        edit.addZoom(90 + i * 175, 6, 1.5 + (i % 5) * 0.5);
    for (int i = 0; i < 10; ++i)
        edit.audio.mute(SourceRange(200 + i * 340, 230 + i * 340, 1));
    edit.audio.clips = {AudioClip(QUuid::createUuid(), "audio/Intro.mp3", "Intro", 0, 95, 1),
        AudioClip(QUuid::createUuid(), "audio/Theme.mp3", "Theme", 1800, 600, 1)};
    return edit;
}

QList<EditorThumbnail> filmStrip()
{
    QList<EditorThumbnail> list;
    for (int i = 0; i < 48; ++i) {
        QImage image(320, 180, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromHsv(i * 7 % 360, 120, 200));
        QPainter p(&image);
        p.fillRect(20, 20, 120, 60, Qt::white);
        list.append({i * 75.0, image});
    }
    return list;
}

std::vector<float> peaks()
{
    std::vector<float> list(72000);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = float(0.5 + 0.5 * std::sin(i * 0.37) * std::sin(i * 0.011));
    return list;
}

} // namespace

int timeline(const QStringList& args)
{
    const int paints = intOption(args, "paints", 200);
    const int stripWidth = intOption(args, "width", 1040);
    const EditModel edit = hourLongEdit();
    const QList<EditorThumbnail> thumbnails = filmStrip();
    const std::vector<float> waveform = peaks();
    QImage target(stripWidth, int(TimelineGeometry::stripHeight), QImage::Format_ARGB32_Premultiplied);
    const QPalette palette;

    for (const auto& [label, zoom] : {std::pair {"narrowest", 1.0}, std::pair {"widest", 1e9}}) {
        const TimelineGeometry geometry(stripWidth, edit.outputDuration(), zoom);
        TimelinePainter painter {edit, geometry, thumbnails, waveform};
        // As the strip keeps them: scaled to a tile once.
        const QList<QImage> tiles = ClipView::scaledTiles(thumbnails, 16.0 / 9, TimelineGeometry::clipHeight, 1);
        painter.tileImages = &tiles;
        painter.selectedSegment = 3;
        painter.selectedZoom = edit.zooms.at(2).id;
        const double visible = stripWidth - 2 * TimelineGeometry::inset;
        const double scrollRange = std::max(geometry.contentWidth - visible, 0.0);
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        for (int i = 0; i < paints; ++i) {
            const double offset = paints > 1 ? scrollRange * i / (paints - 1) : 0;
            painter.currentTime = geometry.time(offset + visible / 2);
            target.fill(Qt::transparent);
            QPainter p(&target);
            p.translate(TimelineGeometry::inset - offset, 0);
            painter.paint(p, QRectF(offset - TimelineGeometry::inset, 0, stripWidth, TimelineGeometry::stripHeight),
                palette);
        }
        const double ms = timer.nsecsElapsed() / 1e6 / paints;
        // Processor time too: on a busy machine the wall clock also counts waiting for a core.
        const double cpuMs = double(std::clock() - cpuStart) * 1000 / CLOCKS_PER_SEC / paints;
        printLine({{"benchmark", "timeline"}, {"zoom", label}, {"pointsPerSecond", geometry.scale},
            {"paints", paints}, {"width", stripWidth}, {"msPerPaint", ms}, {"cpuMsPerPaint", cpuMs}});
    }
    return 0;
}

} // namespace orlentis::bench
