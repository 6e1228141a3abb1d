// Reading the pointer of a recording from its events file, the questions the
// scene asks of it, and which cursor pictures a bundle may supply.
#include "EditorKit/EditModel.h"
#include "EditorKit/render/PointerTrack.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/render/SceneResources.h"
#include "EditorKit/testing/Printing.h"
#include "RecordingBundle/EventsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace orlentis;

namespace {

RecordingManifest manifest(QPointF origin = {100, 50}, double scale = 2, double primaryHeight = 1000,
    std::optional<double> screenStart = 1000)
{
    RecordingManifest m;
    m.source.captureRect = QRectF(origin, QSizeF(800, 600));
    m.source.pixelSize = QSizeF(1600, 1200);
    m.source.scale = scale;
    m.source.primaryScreenHeight = primaryHeight;
    m.tracks.insert("screen", {"screen.mov", screenStart, {}, {}, {}});
    return m;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lines as the capture engine writes them, plus the damage a crash or a
// hand edit leaves: blank and CR lines, an event out of order, a "cursor"
// line without id, an "up" line and a torn last line.
const QByteArray eventsFile = R"({"t":1001.0,"type":"move","x":300.0,"y":700.0}
{"t":1000.5,"type":"cursor","id":"arrow","hx":1.0,"hy":2.0,"w":16.0,"h":24.0}
   
{"t":1002.0,"type":"down","button":1,"x":310.0,"y":690.0}
)"
                              "\r\n"
                              R"({"t":1002.1,"type":"up","button":1,"x":310.0,"y":690.0}
{"t":1000.2,"type":"move","x":200.0,"y":900.0}
{"t":1003.0,"type":"cursor","hx":0.0,"hy":0.0,"w":8.0,"h":8.0}
{"t":1004.0,"type":"cursor","id":"beam","hx":4.0,"hy":8.0,"w":8.0,"h":16.0}
{"t":1005.0,"type":"move","x":320.0,"y":70)";

} // namespace

TEST(PointerTrack, ReadsEveryCompleteLineSortedAndInSourcePixels)
{
    QTemporaryDir bundle;
    write(bundle.filePath("events.jsonl"), eventsFile);
    const PointerTrack track({bundle.path(), manifest()});

    // (s·(x − cx), s·(P − y − cy)) with the screen's hostStart taken off.
    ASSERT_EQ(track.moveTimes().size(), 2);
    EXPECT_NEAR(track.moveTimes()[0], 0.2, 1e-9);
    EXPECT_NEAR(track.moveTimes()[1], 1.0, 1e-9);
    EXPECT_EQ(track.movePositions(), (QList<QPointF> {{200, 100}, {400, 500}}));
    EXPECT_EQ(track.clicks(), QList<double> {2.0});
    EXPECT_EQ(track.clickEvents().first().position, QPointF(420, 520));
    EXPECT_EQ(track.shapeTimes(), (QList<double> {0.5, 4.0}));
    EXPECT_EQ(track.shapeValues().first(), (PointerTrack::Shape {"arrow", {1, 2}, {16, 24}}));
    EXPECT_EQ(track.shapeIDs(), (QSet<QString> {"arrow", "beam"}));
    EXPECT_EQ(track.scale(), 2);
}

TEST(PointerTrack, BlankLinesDoNotSpoilTheOneDecodeOfAnIntactFile)
{
    const QList<PointerTrack::Event> events = PointerTrack::decodeEvents(
        "{\"t\":1,\"type\":\"move\",\"x\":1,\"y\":2}\n\r\n  \n{\"t\":2,\"type\":\"down\",\"x\":3,\"y\":4}\n");
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].type, "down");
    EXPECT_EQ(events[1].x, 3.0);
    // A key of the wrong type makes its line undecodable, not the file.
    EXPECT_EQ(PointerTrack::decodeEvents("{\"t\":1,\"type\":\"move\",\"x\":\"a\"}\n{\"t\":2,\"type\":\"move\"}").size(), 1);
}

TEST(PointerTrack, MissingFileGivesAnEmptyTrackWithoutTimeOrigin)
{
    QTemporaryDir bundle;
    const PointerTrack track({bundle.path(), manifest()});
    EXPECT_FALSE(track.sample(1));
    EXPECT_FALSE(track.smoothedPosition(1, 0.25));
    EXPECT_FALSE(track.idleTime(1));
    EXPECT_FALSE(track.recentClick(1, 1));

    // Without the screen's hostStart the event times are kept as they are.
    write(bundle.filePath("events.jsonl"), "{\"t\":-0.5,\"type\":\"move\",\"x\":0,\"y\":0}\n");
    EXPECT_EQ(PointerTrack({bundle.path(), manifest({}, 1, 0, std::nullopt)}).moveTimes(), QList<double> {-0.5});
}

TEST(PointerTrack, Queries)
{
    using Event = PointerTrack::Event;
    const auto move = [](double t, double x) { return Event {t, "move", x, 0, {}, {}, {}, {}, {}}; };
    QList<Event> events {move(1, 10), move(2, 20), move(2, 30), move(3, 40),
        Event {2.5, "down", 5, 0, {}, {}, {}, {}, {}},
        Event {1.5, "cursor", {}, {}, 0, 0, 8, 8, QString("a")}};
    const PointerTrack track(events, manifest({}, 1, 0, 0));

    struct Case {
        double t;
        double x;
    };
    // Before the first position: the first one; among equal times the last wins.
    for (const Case& c : {Case {0, 10}, Case {1.9, 10}, Case {2, 30}, Case {9, 40}})
        EXPECT_EQ(track.sample(c.t)->position.x(), c.x) << c.t;
    EXPECT_EQ(track.sample(0)->shape->id, "a"); // before the first shape: the first shape
    EXPECT_FALSE(PointerTrack(QList<Event> {move(1, 1)}, manifest({}, 1, 0, 0)).sample(1)->shape);

    // Nine samples from t back to t − window in eighths.
    EXPECT_EQ(*track.smoothedPosition(2.1, 0), QPointF(30, 0));
    EXPECT_EQ(*track.smoothedPosition(2.1, 0.001), QPointF(30, 0));
    EXPECT_DOUBLE_EQ(track.smoothedPosition(3.05, 0.8)->x(), (40 + 30 * 8) / 9.0);

    EXPECT_EQ(*track.idleTime(2), 0); // exactly at a move
    EXPECT_DOUBLE_EQ(*track.idleTime(3.6), 0.6);
    EXPECT_FALSE(track.idleTime(0.5));

    EXPECT_EQ(track.recentClick(2.9, 0.45)->time, 2.5);
    EXPECT_FALSE(track.recentClick(3.0, 0.5)); // exactly `within` old: gone
    EXPECT_FALSE(track.recentClick(2.4, 0.45));
}

// Moves at y = ±1e308 turned into infinite pixels, and smoothing took the
// mean of +∞ and −∞: a zoom following that pointer had a centre that was not
// a number, which the scaled drawing turned into an int. Every position now
// stays finite (beyond any display, kept at the farthest), and so does the zoom.
TEST(PointerTrack, PositionsBeyondAnyDisplayStayFiniteAndTheZoomFollowsInsideThePicture)
{
    QTemporaryDir bundle;
    write(bundle.filePath(EventsFile::fileName),
        EventsFile::moveLine(1000.5, 1e308, -1e308) + '\n' + EventsFile::moveLine(1000.6, -1e308, 1e308) + '\n'
            + EventsFile::buttonLine(1000.7, true, 0, 1e308, 1e308) + '\n'
            + EventsFile::cursorLine(1000.7, "big", 1e308, -1e308, 1e308, 1e308) + '\n');
    const RecordingManifest recording = manifest();
    const PointerTrack track({bundle.path(), recording});
    ASSERT_EQ(track.moveTimes().size(), 2);
    for (const QPointF& p : track.movePositions())
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << p.x() << ", " << p.y();
    const PointerTrack::Shape& shape = track.shapeValues().at(0);
    EXPECT_TRUE(std::isfinite(shape.hotSpot.y()) && std::isfinite(shape.size.width()));

    EditModel edit(10, true, Background::none());
    edit.zooms = {ZoomSegment(QUuid::createUuid(), 0, 10, 2, ZoomSegment::Focus::followPointer())};
    const RenderScene scene({bundle.path(), recording}, edit, SceneResources(track, {}), std::nullopt);
    for (const double t : {0.55, 0.62, 0.65, 3.0}) {
        SCOPED_TRACE(t);
        const std::optional<QPointF> smoothed = track.smoothedPosition(t, 0.1);
        ASSERT_TRUE(smoothed);
        EXPECT_TRUE(std::isfinite(smoothed->x()) && std::isfinite(smoothed->y())) << smoothed->x() << ", " << smoothed->y();
        const ZoomState zoom = scene.zoomState(t);
        EXPECT_TRUE(zoom.center.x >= 0.25 && zoom.center.x <= 0.75 && zoom.center.y >= 0.25 && zoom.center.y <= 0.75)
            << zoom.center.x << ", " << zoom.center.y;
        const RenderScene::Mapping mapping = scene.sourceToCanvas(t, QSizeF(1600, 1200));
        EXPECT_TRUE(std::isfinite(mapping.offset.x()) && std::isfinite(mapping.offset.y()))
            << mapping.offset.x() << ", " << mapping.offset.y();
    }
}

// A window recorded by itself at (1436, 320) on a 1080-point-high display,
// 484 × 316 points, with the pointer over its centre: the pointer is placed
// against where the window lay at each moment, fitted as the recorder fits
// the window's picture into the track (shrunk when larger, at the top-left
// corner); a bundle without window lines places it against where the
// capture started, as before.
TEST(PointerTrack, APointerOverARecordedWindowStaysOnItWhereverTheWindowGoes)
{
    constexpr double top = 1080;
    // A window's place in the events file: its top-left corner and size in
    // display points (y down) → bottom-left corner, y up.
    const auto window = [](double t, QRectF frame) {
        return EventsFile::windowLine(t, frame.x(), top - frame.bottom(), frame.width(), frame.height()) + '\n';
    };
    const QRectF start(1436, 320, 484, 316);
    struct Case {
        const char* name;
        QByteArray windowLines; // after the start's
        std::optional<QPointF> pointer; // moved there (display points, y down) at `movedAt`
        QPointF expected; // pixels, at 3 s
        double scale = 1;
        double movedAt = 1002.5;
        std::optional<double> idle = std::nullopt; // at 3 s
        bool olderBundle = false; // no window lines at all
    };
    const Case cases[] = {
        {"an older bundle", {}, QPointF(400, 500), {400 - 1436, 500 - 320}, 1, 1002.5, std::nullopt, true},
        {"moved, pointer over its new centre", window(1002, {300, 100, 484, 316}), QPointF(542, 258), {242, 158}},
        {"dragged: moved in the same sample as the pointer", window(1002, {500, 600, 484, 316}), QPointF(742, 758),
            {242, 158}, 1, 1002},
        {"moved under a still pointer", window(1002, {1536, 370, 484, 316}), {}, {142, 108}, 1, 0, 1.0},
        {"made smaller under a still pointer, which stays on it", window(1002, {1436, 320, 400, 300}), {}, {242, 158}, 1, 0,
            2.0},
        {"resized to twice the track, pointer at its centre", window(1002, {1436, 320, 968, 632}), QPointF(1920, 636),
            {242, 158}},
        {"resized to half, pointer at its centre", window(1002, {1436, 320, 242, 158}), QPointF(1557, 399), {121, 79}},
        {"resized to an odd size: cut to an even one, not scaled", window(1002, {1436, 320, 485, 317}), QPointF(1656, 620),
            {220, 300}},
        {"at twice the scale", window(1002, {300, 100, 484, 316}), QPointF(542, 258), {484, 316}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF last = c.pointer.value_or(start.center());
        QByteArray lines = c.olderBundle ? QByteArray() : window(1000, start);
        lines += EventsFile::moveLine(1001, start.center().x(), top - start.center().y()) + '\n' + c.windowLines;
        if (c.pointer)
            lines += EventsFile::moveLine(c.movedAt, last.x(), top - last.y()) + '\n';
        lines += EventsFile::buttonLine(2.9 + 1000, true, 0, last.x(), top - last.y()) + '\n';
        QTemporaryDir bundle;
        write(bundle.filePath(EventsFile::fileName), lines);
        RecordingManifest recording = manifest(start.topLeft(), c.scale, top);
        recording.source.captureRect.setSize(start.size());
        recording.source.pixelSize = start.size() * c.scale;
        const PointerTrack track({bundle.path(), recording});

        ASSERT_TRUE(track.sample(3));
        EXPECT_EQ(track.sample(1)->position, QPointF(242, 158) * c.scale) << "over the centre at the start";
        EXPECT_EQ(track.sample(3)->position, c.expected);
        ASSERT_EQ(track.clickEvents().size(), 1);
        EXPECT_EQ(track.clickEvents().first().position, c.expected) << "a click is placed the same way";
        if (c.idle) {
            EXPECT_DOUBLE_EQ(*track.idleTime(3), *c.idle);
        }
    }
}

// The file is read a slice at a time: lines across the slices' edges all count.
TEST(PointerTrack, ALongFileReadsEveryLine)
{
    QTemporaryDir bundle;
    QByteArray lines;
    const int count = 40000; // about 2 MB
    for (int i = 0; i < count; ++i)
        lines += EventsFile::moveLine(1000 + i / 120.0, 100 + i % 800, 500) + '\n';
    ASSERT_GT(lines.size(), 2 << 20);
    write(bundle.filePath(EventsFile::fileName), lines);
    const PointerTrack track({bundle.path(), manifest()});
    ASSERT_EQ(track.moveTimes().size(), count);
    EXPECT_TRUE(track.problem().isEmpty());
    for (const int i : {0, 1, count / 2, count - 1}) {
        EXPECT_NEAR(track.moveTimes()[i], i / 120.0, 1e-9) << i;
        EXPECT_EQ(track.movePositions()[i].x(), 2 * (i % 800)) << i;
    }
}

// A file larger than any recording writes is refused unread, and says so.
TEST(PointerTrack, AnOversizedFileIsRefusedWithItsReason)
{
    QTemporaryDir bundle;
    const QString path = bundle.filePath(EventsFile::fileName);
    write(path, EventsFile::moveLine(1001, 300, 700) + '\n');
    QFile file(path);
    ASSERT_TRUE(file.resize(400000000)); // sparse: no disk used
    const PointerTrack track({bundle.path(), manifest()});
    EXPECT_TRUE(track.moveTimes().isEmpty());
    EXPECT_EQ(track.problem(),
        "The pointer of this recording isn\u2019t shown: its events file is 400 MB, more than the 250 MB that are read.");
}

TEST(SceneResources, CursorPicturesComeOnlyFromPlainNamesInsideTheCursorsFolder)
{
    QTemporaryDir bundle;
    QTemporaryDir outside;
    QDir(bundle.path()).mkdir("cursors");
    render::Canvas picture(2, 2);
    picture.fill(0xff2040ff);
    for (const QString& path : {bundle.filePath("cursors/arrow.png"), bundle.filePath("secret.png"), outside.filePath("far.png")})
        ASSERT_TRUE(picture.savePNG(path));
    QFile::link(outside.filePath("far.png"), bundle.filePath("cursors/link.png"));
    QByteArray events;
    for (const char* id : {"arrow", "missing", "../secret", "/etc/passwd", "link", "..", "", ":arrow"})
        events += QByteArray(R"({"t":0,"type":"cursor","id":")") + id + R"(","hx":0,"hy":0,"w":2,"h":2})" + "\n";
    events += R"({"t":0,"type":"move","x":0,"y":0})"
              "\n";
    write(bundle.filePath("events.jsonl"), events);

    const SceneResources resources({bundle.path(), manifest()});
    EXPECT_EQ(resources.pointer.shapeIDs().size(), 8);
    ASSERT_EQ(resources.cursorImages.keys(), QList<QString> {"arrow"});
    const auto& arrow = resources.cursorImages.value("arrow");
    EXPECT_EQ(arrow->width(), 2);
    EXPECT_EQ(arrow->height(), 2);
    EXPECT_EQ(arrow->pixel(1, 1), 0xff2040ffu);
}
