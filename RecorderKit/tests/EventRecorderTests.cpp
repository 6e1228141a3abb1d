// The pointer event recorder: cursor ids, what a scripted pointer produces
// over real sampling ticks, and clicks read from the X server through the
// pointer's button mapping.
#include "RecorderKit/EventRecorder.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecorderKit/x11/X11Desktop.h"
#include "RecorderKit/x11/X11PointerSource.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Stands in for the real pointer and is steered by hand: the test changes the public fields
// between runs of the event loop, and the recorder picks the values up through the PointerSource
// calls. An empty `image` or `frame` reports that there is no cursor or no window.
class ScriptedPointer : public PointerSource {
public:
    std::optional<QPointF> location() override { return point; }
    std::optional<CursorImage> cursor() override { return image; }
    std::optional<QRectF> windowFrame() override { return frame; }
    // Keeps the recorder's handler so that the test can call it directly as a press or release. It
    // is set only between startButtons and stopButtons; calling it outside that span throws, as an
    // empty std::function does.
    void startButtons(ButtonHandler h) override { handler = std::move(h); }
    void stopButtons() override { handler = nullptr; }

    // Builds a square of one colour with no padding between rows: size 4 gives 16 bytes a row and
    // 64 in all. The serial is kept apart from the pixels, so two images can differ in their
    // serial alone.
    static CursorImage solid(uint64_t serial, uint32_t argb, int size = 4)
    {
        CursorImage c;
        c.serial = serial;
        c.width = c.height = size;
        c.bytesPerRow = size * 4;
        c.pixels.resize(size * size * 4);
        for (int i = 0; i < size * size; ++i)
            std::memcpy(c.pixels.data() + i * 4, &argb, 4);
        c.hotX = 1;
        c.hotY = 2;
        c.pointWidth = c.pointHeight = size;
        return c;
    }

    QPointF point {100, 200};
    std::optional<CursorImage> image;
    std::optional<QRectF> frame;
    ButtonHandler handler;
};

// A complete file ends in a newline, so the split leaves one empty piece at the end, which is
// dropped. An empty file splits into a single empty piece and so gives an empty list.
QList<QByteArray> lines(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    EXPECT_TRUE(all.isEmpty() || all.endsWith('\n'));
    QList<QByteArray> result = all.split('\n');
    result.removeLast();
    return result;
}

// Matches the raw text, so it relies on compact JSON with no space after the colon. The closing
// quote is part of the match and keeps out a longer type that begins the same. File order is kept,
// which the tests need when they index into the result.
QList<QByteArray> ofType(const QList<QByteArray>& all, const char* type)
{
    QList<QByteArray> result;
    for (const auto& l : all) {
        if (l.contains(QByteArray("\"type\":\"") + type + '"'))
            result << l;
    }
    return result;
}

} // namespace

TEST(EventRecorder, CursorIdIsTheStartOfSha256OverGeometryAndPixels)
{
    // Two pixels by one, at four bytes a pixel, make a single row of 8 bytes.
    const QByteArray pixels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // Pinned to a literal, so a change in what is hashed, or in which order, fails here. The id
    // also names the cursor's PNG file.
    EXPECT_EQ(EventRecorder::cursorID(2, 1, 8, pixels), QStringLiteral("32fc2217a7beda8c"));
}

TEST(EventRecorder, ScriptedPointerOverRealTicks)
{
    QTemporaryDir dir;
    auto pointer = std::make_shared<ScriptedPointer>();
    pointer->image = ScriptedPointer::solid(1, 0xff0000ff);
    auto clock = std::make_shared<PauseClock>();
    EventRecorder recorder(dir.path(), clock, pointer);
    recorder.start();
    orlentis::testing::processEvents(250); // the pointer stands still
    pointer->image = ScriptedPointer::solid(2, 0xffff0000);
    orlentis::testing::processEvents(250);
    // The first pixels come back under a new serial: this writes a third cursor line but no third
    // PNG.
    pointer->image = ScriptedPointer::solid(3, 0xff0000ff); // A → B → A
    orlentis::testing::processEvents(250);
    // Only the serial differs from the image before, so no cursor line may follow.
    pointer->image = ScriptedPointer::solid(4, 0xff0000ff); // a new image, same pixels
    orlentis::testing::processEvents(250);
    pointer->handler(0, true);
    pointer->handler(0, false);
    // Button 1 is never released, so the single "up" expected below also shows that stopping adds
    // no release of its own.
    pointer->handler(1, true);

    clock->pause(PauseClock::hostNow());
    // Moved while paused: the new place may be written only after the resume, as the second move.
    pointer->point = QPointF(300, 400);
    pointer->handler(0, true);
    orlentis::testing::processEvents(150);
    clock->resume(PauseClock::hostNow());
    orlentis::testing::processEvents(100);
    recorder.stop();

    const auto all = lines(recorder.eventsPath());
    const auto moves = ofType(all, "move");
    ASSERT_EQ(moves.size(), 2);
    // Only the end of the line is compared, since the time in front of it differs from run to run.
    EXPECT_TRUE(moves[0].endsWith(R"(,"type":"move","x":100.0,"y":200.0})")) << moves[0].constData();
    EXPECT_TRUE(moves[1].endsWith(R"(,"type":"move","x":300.0,"y":400.0})")) << moves[1].constData();
    const auto cursors = ofType(all, "cursor");
    ASSERT_EQ(cursors.size(), 3);
    // Compared from the id onwards, which leaves out the times: the first and third cursor are the
    // same image.
    EXPECT_EQ(cursors[0].mid(cursors[0].indexOf(",\"id\"")), cursors[2].mid(cursors[2].indexOf(",\"id\"")));
    // Three cursor lines but two files, because equal pixels share one id and so one PNG.
    EXPECT_EQ(QDir(recorder.cursorsPath()).entryList(QDir::Files).size(), 2);
    // The searched text is 6 characters long, and the 16 after it are the id.
    const QString id = QString::fromLatin1(cursors[0].mid(cursors[0].indexOf("\"id\":\"") + 6, 16));
    const QImage png(QDir(recorder.cursorsPath()).filePath(id + QStringLiteral(".png")));
    EXPECT_EQ(png.size(), QSize(4, 4));
    // Opaque blue as set in the script; red and blue swapped on the way to the PNG would show
    // here.
    EXPECT_EQ(png.pixel(0, 0), 0xff0000ffu);
    const auto downs = ofType(all, "down");
    ASSERT_EQ(downs.size(), 2) << "the press while paused is not written";
    EXPECT_TRUE(downs[0].endsWith(R"(,"type":"down","button":0,"x":100.0,"y":200.0})"));
    EXPECT_TRUE(downs[1].endsWith(R"(,"type":"down","button":1,"x":100.0,"y":200.0})"));
    EXPECT_EQ(ofType(all, "up").size(), 1);

    // Times never go back, and the pause left no gap behind the resume.
    double last = 0;
    for (const auto& l : all) {
        const double t = QJsonDocument::fromJson(l).object().value(QStringLiteral("t")).toDouble();
        EXPECT_GE(t, last);
        last = t;
    }
    const double beforePause = QJsonDocument::fromJson(downs[1]).object().value(QStringLiteral("t")).toDouble();
    const double afterPause = QJsonDocument::fromJson(moves[1]).object().value(QStringLiteral("t")).toDouble();
    // The pause lasted about 0.15 s, so a gap under 0.1 s is possible only if the paused time was
    // taken out of the later line.
    EXPECT_LT(afterPause - beforePause, 0.1);
}

TEST(EventRecorder, WritesWhereTheRecordedWindowLiesWhenItChanges)
{
    QTemporaryDir dir;
    auto pointer = std::make_shared<ScriptedPointer>();
    pointer->frame = QRectF(1436, 449, 484, 316);
    EventRecorder recorder(dir.path(), std::make_shared<PauseClock>(), pointer);
    recorder.start();
    orlentis::testing::processEvents(100);
    pointer->frame = QRectF(200, 300, 484, 316); // moved
    orlentis::testing::processEvents(100);
    pointer->frame = QRectF(200, 0, 968, 632); // resized downwards
    orlentis::testing::processEvents(100);
    // No fourth window line may come of this.
    pointer->frame.reset(); // gone: the last place stays
    orlentis::testing::processEvents(100);
    recorder.stop();

    const auto all = lines(recorder.eventsPath());
    const auto windows = ofType(all, "window");
    ASSERT_EQ(windows.size(), 3);
    EXPECT_TRUE(windows[0].endsWith(R"(,"type":"window","x":1436.0,"y":449.0,"w":484.0,"h":316.0})")) << windows[0].constData();
    EXPECT_TRUE(windows[1].endsWith(R"(,"type":"window","x":200.0,"y":300.0,"w":484.0,"h":316.0})")) << windows[1].constData();
    EXPECT_TRUE(windows[2].endsWith(R"(,"type":"window","x":200.0,"y":0.0,"w":968.0,"h":632.0})")) << windows[2].constData();
    EXPECT_EQ(all.indexOf(windows[0]), 0) << "the window's place comes with the first position";
    // The scripted point stays at its initial value throughout, so the window's changes must not
    // bring further moves with them.
    EXPECT_EQ(ofType(all, "move").size(), 1) << "a still pointer is written once";
}

TEST(EventRecorder, UnwritableBundleFailsToStart)
{
    // A folder standing where the events file must go: no user, root
    // included, can write the file there.
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(bundle + QStringLiteral("/events.jsonl"));
    EventRecorder recorder(bundle, nullptr, std::make_shared<ScriptedPointer>());
    EXPECT_THROW(recorder.start(), FileError);
    EXPECT_TRUE(QFileInfo(recorder.eventsPath()).isDir());
    // The filter lists files only, so the folder in the way does not count, while anything left
    // behind by the failed start would.
    EXPECT_TRUE(QDir(bundle).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(X11PointerSource, ClicksAreReadThroughThePointersButtonMapping)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    orlentis::testing::FakePointer pointer;
    const std::vector<uint8_t> usual = pointer.buttonMapping();
    // The swap below touches the first and third entries, so a shorter map would be read out of
    // bounds.
    ASSERT_GE(usual.size(), 3u);
    std::vector<uint8_t> leftHanded = usual;
    // Entry i holds the logical button of physical button i + 1, so 1, 2, 3 becomes 3, 2, 1.
    std::swap(leftHanded[0], leftHanded[2]);
    // Puts the mapping back even when an ASSERT leaves the test early, since the mapping belongs
    // to the server and would outlast the test. Declared after `pointer`, it is destroyed before
    // it.
    struct Restore {
        orlentis::testing::FakePointer& pointer;
        std::vector<uint8_t> map;
        ~Restore() { pointer.setButtonMapping(map); }
    } restore {pointer, usual};

    X11PointerSource source;
    std::vector<std::pair<int, bool>> seen;
    source.startButtons([&](int button, bool down) { seen.emplace_back(button, down); });
    struct Case {
        const char* name;
        const std::vector<uint8_t>& map;
        int physical; // X button number pressed
        int recorded; // 0 left, 1 right
    };
    const Case cases[] = {
        {"usual mapping, first button", usual, 1, 0},
        {"usual mapping, third button", usual, 3, 1},
        {"left-handed mapping, first button", leftHanded, 1, 1},
        {"left-handed mapping, third button", leftHanded, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switched while the source is already listening, so a mapping read once at the start
        // would fail the left-handed rows.
        ASSERT_TRUE(pointer.setButtonMapping(c.map));
        // Drops the previous click, so that entries 0 and 1 below are this click's press and
        // release.
        seen.clear();
        pointer.click(c.physical);
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return seen.size() >= 2; }, 5000));
        EXPECT_EQ(seen[0], std::make_pair(c.recorded, true));
        EXPECT_EQ(seen[1], std::make_pair(c.recorded, false));
    }
    source.stopButtons();
}

// A recorded window moved as a user's tool moves it is followed, in the
// pointer's points (y up from the bottom of the primary display); once it is
// closed, a new window the X server gives the same id is not taken for it.
TEST(X11PointerSource, FollowsTheRecordedWindowUntilItIsClosed)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    const double top = primaryScreenHeight(xMonitors(*X11Connection::open()));
    // Flips y to the frame's lower edge: with a primary display 1080 high, a frame at y 700 and
    // 316 high gives 1080 - 1016 = 64.
    const auto pointerPoints = [top](const QRect& frame) {
        return QRectF(frame.x(), top - (frame.y() + frame.height()), frame.width(), frame.height());
    };
    auto recorded = std::make_unique<orlentis::testing::TitledWindow>(QStringLiteral("Followed"), QRect(1400, 700, 484, 316), 1);
    ASSERT_TRUE(recorded->waitUntilListed());
    const uint32_t id = recorded->id();
    X11PointerSource source(id);
    // Compared with the frame read back from the window, not with the one asked for, which the
    // window manager need not grant.
    EXPECT_EQ(source.windowFrame(), pointerPoints(recorded->frame()));
    ASSERT_TRUE(recorded->moveTo(QPoint(300, 200)));
    EXPECT_EQ(source.windowFrame(), pointerPoints(recorded->frame()));
    EXPECT_EQ(source.windowFrame()->size(), QSizeF(484, 316));
    ASSERT_TRUE(recorded->resize(QSize(600, 400)));
    EXPECT_EQ(source.windowFrame(), pointerPoints(recorded->frame()));

    recorded.reset();
    // The next client usually gets the closed one's ids.
    orlentis::testing::TitledWindow next(QStringLiteral("Next"), QRect(1300, 600, 300, 200), 1);
    ASSERT_TRUE(next.waitUntilListed());
    // Must hold whether or not the id was reused; the message tells which of the two happened.
    EXPECT_FALSE(source.windowFrame().has_value()) << (next.id() == id ? "the new window with its id" : "gone");
    EXPECT_FALSE(X11PointerSource().windowFrame().has_value()) << "no window recorded";
}
