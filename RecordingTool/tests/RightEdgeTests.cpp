// Recordings of displays and areas whose width is not a multiple of 8, made by
// the real recorder on an X server of that size: every picture made from them
// (the MP4, MOV and GIF exports, the editor's preview and the film strip)
// keeps the screen's colour up to its last column and its last row.
#include "EditorKit/export/ExportSettings.h"
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/session/EditOpener.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "EditorUI/EditorServices.h"
#include "EditorUI/FilmStrip.h"
#include "EditorUI/PreviewPlayer.h"
#include "MediaKit/MediaReader.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecordingBundle/OpenedRecording.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace orlentis;

namespace {

// A blue far from black and from grey, in every channel.
constexpr QRgb screenColour = qRgb(0x30, 0x70, 0xd0);

struct Case {
    const char* name;
    QSize screen;
    std::optional<QRect> area; // the whole display when absent
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The screen painted in one colour: the root window's background, which
// nothing covers on a private server.
void paintScreen(QRgb colour)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t pixel = colour & 0xffffff;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The pixels of the last column and the last row furthest from the screen's
// colour (the largest difference in any channel), with where it is.
std::string farthestOnTheEdges(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int worst = -1;
    QPoint at;
    const auto look = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        const int d = std::max({std::abs(qRed(p) - qRed(screenColour)), std::abs(qGreen(p) - qGreen(screenColour)),
            std::abs(qBlue(p) - qBlue(screenColour))});
        if (d > worst) {
            worst = d;
            at = {x, y};
        }
    };
    for (int y = 0; y < image.height(); ++y)
        look(image.width() - 1, y);
    for (int x = 0; x < image.width(); ++x)
        look(x, image.height() - 1);
    const QRgb p = image.pixel(at);
    return std::to_string(worst) + " at (" + std::to_string(at.x()) + ", " + std::to_string(at.y()) + ") of "
        + std::to_string(image.width()) + " x " + std::to_string(image.height()) + ": rgb(" + std::to_string(qRed(p))
        + ", " + std::to_string(qGreen(p)) + ", " + std::to_string(qBlue(p)) + ")";
}

// Coding the flat colour moves it by a few levels at most; GIF's palette and
// dithering a few more.
bool onlyScreenColourOnTheEdges(const QImage& picture, std::string& report)
{
    report = farthestOnTheEdges(picture);
    return std::stoi(report) <= 24;
}

// The bottom-right corner of `image`, enlarged, for people to look at.
void saveCorner(const QImage& image, const QString& name)
{
    const int side = std::min({40, image.width(), image.height()});
    image.copy(image.width() - side, image.height() - side, side, side)
        .scaled(side * 8, side * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(orlentis::testing::screenshotPath(name));
}

QImage imageOf(const media::Picture& picture)
{
    return QImage(picture.data.data(), picture.width, picture.height, picture.strides[0], QImage::Format_ARGB32).copy();
}

class RightEdge : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        server.emplace(false, false, GetParam().screen);
        if (!server->isRunning())
            GTEST_SKIP() << "Xvfb or openbox is missing";
        ASSERT_TRUE(folder.isValid());
        paintScreen(screenColour);
    }

    // Records the still screen for about a second through the real recorder.
    QString record()
    {
        orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
        const uint32_t display = CaptureSources::load().displays.front().id;
        const Case& c = GetParam();
        const auto source = c.area ? RecordingOptions::Source::area(display, *c.area) : RecordingOptions::Source::display(display);
        RecordingSession session(RecordingOptions(source, false, std::nullopt, std::nullopt, 30, false, false), folder.path());
        auto started = session.start();
        orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000);
        started.waitForFinished();
        orlentis::testing::processEvents(1000);
        auto stopped = session.stop();
        orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 20000);
        EXPECT_TRUE(stopped.result().has_value());
        return session.bundlePath();
    }

    std::optional<orlentis::testing::PrivateXServer> server;
    QTemporaryDir folder;
};

TEST_P(RightEdge, EveryPictureKeepsTheLastColumnAndRow)
{
    const QString bundle = record();
    const OpenedRecording recording = OpenedRecording::read(bundle);
    // The recorder keeps whole 4:2:0 blocks: an odd side loses its last pixel.
    const Case& c = GetParam();
    const QSize expected = c.area ? c.area->size() : c.screen;
    const QSize recorded(expected.width() & ~1, expected.height() & ~1);
    const auto video = media::MediaReader::probe(QDir(bundle).filePath("screen.mov")).video;
    ASSERT_TRUE(video);
    ASSERT_EQ(QSize(video->width, video->height), recorded);
    const EditModel edit = EditOpener::open(bundle).edit;
    std::string report;

    // The exports, with the editor's initial choice of size and rate.
    for (const ExportSettings::Format format : allExportFormats()) {
        SCOPED_TRACE(rawValue(format).toStdString());
        ExportSettings settings = ExportSettings::initial();
        settings.format = format;
        const QString out = RecordingExporter::exportRecording(bundle, edit, settings,
            QDir(folder.path()).filePath("export." + rawValue(format)), nullptr, {}, CancellationToken());
        media::MediaReader reader(out);
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture);
        EXPECT_EQ(QSize(picture->width, picture->height), settings.renderSize(QSizeF(recorded)));
        const QImage image = imageOf(*picture);
        EXPECT_TRUE(onlyScreenColourOnTheEdges(image, report)) << report;
        saveCorner(image, QStringLiteral("right-edge-%1-%2").arg(QString::fromUtf8(c.name), rawValue(format)));
    }

    // The editor's preview at the recording's own size, where a strip of
    // columns shows most.
    PreviewPlayer player(nullptr);
    auto scene = std::make_shared<const RenderScene>(recording, edit);
    player.replaceCurrentItem(std::make_shared<const EditTimeline>(
        EditTimeline::build(recording, edit, EditTimeline::renderSize(QSizeF(recorded), std::nullopt), scene, std::nullopt)));
    player.seek(0.5);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return player.currentFrameTime() == 0.5; }));
    EXPECT_TRUE(onlyScreenColourOnTheEdges(player.currentFrame(), report)) << "preview: " << report;
    saveCorner(player.currentFrame(), QStringLiteral("right-edge-%1-preview").arg(QString::fromUtf8(c.name)));

    const QList<EditorThumbnail> strip = FilmStrip::pictures(recording, {0.5});
    ASSERT_EQ(strip.size(), 1);
    EXPECT_TRUE(onlyScreenColourOnTheEdges(strip.first().image, report)) << "film strip: " << report;
}

INSTANTIATE_TEST_SUITE_P(OddSizes, RightEdge,
    ::testing::Values(Case {"display1366x768", {1366, 768}, std::nullopt},
        Case {"display1365x767", {1365, 767}, std::nullopt}, Case {"area484x301", {1366, 768}, QRect(101, 57, 484, 301)}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
