// Reading the pointer of a recording from its events file, the questions the
// scene asks of it, and which cursor pictures a bundle may supply.
#include "EditorKit/render/PointerTrack.h"
#include "EditorKit/render/SceneResources.h"
#include "Printing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    const PointerTrack track(bundle.path(), manifest());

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
    const PointerTrack track(bundle.path(), manifest());
    EXPECT_FALSE(track.sample(1));
    EXPECT_FALSE(track.smoothedPosition(1, 0.25));
    EXPECT_FALSE(track.idleTime(1));
    EXPECT_FALSE(track.recentClick(1, 1));

    // Without the screen's hostStart the event times are kept as they are.
    write(bundle.filePath("events.jsonl"), "{\"t\":-0.5,\"type\":\"move\",\"x\":0,\"y\":0}\n");
    EXPECT_EQ(PointerTrack(bundle.path(), manifest({}, 1, 0, std::nullopt)).moveTimes(), QList<double> {-0.5});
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

    const SceneResources resources(bundle.path(), manifest());
    EXPECT_EQ(resources.pointer.shapeIDs().size(), 8);
    ASSERT_EQ(resources.cursorImages.keys(), QList<QString> {"arrow"});
    const auto& arrow = resources.cursorImages.value("arrow");
    EXPECT_EQ(arrow->width(), 2);
    EXPECT_EQ(arrow->height(), 2);
    EXPECT_EQ(arrow->pixel(1, 1), 0xff2040ffu);
}
