// Drawing an output frame: the source time it shows, and the camera bubble
// only where there is a camera picture.
#include "SceneFixtures.h"

#include "EditorKit/render/EditCompositor.h"
#include "EditorKit/testing/Printing.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// These tests check how an output frame is composed from a screen picture and an optional camera
// picture. The fixtures build a ramp or a solid picture and a scene with one zoom. A
// RenderInstruction ties that scene to an output range, a source start and a speed, and compose
// turns an output time into a source time before drawing. The results are judged by comparing
// pixels, so the pictures are chosen to make a wrong time or a missing bubble visible.
constexpr int screenTrack = 1;
constexpr int cameraTrack = 2;

// A screen frame with a horizontal ramp, so that zooming changes its pixels.
std::shared_ptr<const media::Picture> rampFrame()
{
    auto picture = std::make_shared<media::Picture>();
    picture->width = 64;
    picture->height = 36;
    picture->strides[0] = 64 * 4;
    picture->data.resize(std::size_t(picture->strides[0]) * 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            // The largest values are 63 × 4 = 252 and 35 × 7 = 245, so neither ramp wraps around
            // within its byte.
            std::uint8_t* p = picture->data.data() + y * picture->strides[0] + x * 4;
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 7);
            p[2] = 80;
            p[3] = 255;
        }
    return picture;
}

std::shared_ptr<const media::Picture> solidFrame(std::uint32_t argb)
{
    auto picture = std::make_shared<media::Picture>();
    picture->width = 16;
    picture->height = 16;
    picture->strides[0] = 64;
    picture->data.resize(64 * 16);
    // Steps by whole pixels of four bytes; the value is copied in the machine's own byte order.
    for (std::size_t i = 0; i < picture->data.size(); i += 4)
        std::memcpy(picture->data.data() + i, &argb, 4);
    return picture;
}

// A zoom over source 12 … 14, fully in at 13.
std::shared_ptr<const RenderScene> zoomingScene(bool camera = false)
{
    EditModel edit = editOn(Background::none());
    edit.zooms = {ZoomSegment(QUuid::createUuid(), 12, 14, 2, ZoomSegment::Focus::at({0.3, 0.3}))};
    edit.camera.visible = camera;
    edit.camera.hideWhenZoomed = false;
    const RecordingManifest manifest = manifestOf({64, 36});
    return std::make_shared<RenderScene>(OpenedRecording {QDir::tempPath(), manifest}, edit, SceneResources(PointerTrack(QList<PointerTrack::Event> {}, manifest), {}),
        std::nullopt);
}

} // namespace

TEST(EditCompositor, DrawsTheSourceTimeOfTheSegment)
{
    const auto scene = zoomingScene();
    const RenderInstruction instruction(TimeRange {20, 5}, screenTrack, std::nullopt, 10, 2, scene);
    // The expected picture is rendered directly at 13. The contrasting one is at 11.5, before the
    // zoom starts and also the time that 10 + 1.5 would give if the speed of 2 were ignored.
    EXPECT_DOUBLE_EQ(instruction.sourceTime(21.5), 13); // 10 + (21.5 − 20) × 2

    const std::shared_ptr<const media::Picture> screen = rampFrame();
    render::Canvas frame(64, 36);
    EditCompositor::compose(instruction, 21.5, screen.get(), nullptr, frame);
    const render::Canvas atThirteen = scene->render(
        render::ImageView {screen->data.data(), 64, 36, 256}, {}, 13, QSize(64, 36));
    const render::Canvas unzoomed = scene->render(
        render::ImageView {screen->data.data(), 64, 36, 256}, {}, 11.5, QSize(64, 36));
    EXPECT_EQ(std::memcmp(frame.bits(), atThirteen.bits(), 64 * 36 * 4), 0);
    EXPECT_NE(std::memcmp(frame.bits(), unzoomed.bits(), 64 * 36 * 4), 0);
}

TEST(EditCompositor, MissingCameraFrameOnlyDropsTheBubble)
{
    const RenderInstruction instruction(TimeRange {0, 5}, screenTrack, cameraTrack, 0, 1, zoomingScene(true));
    const std::shared_ptr<const media::Picture> screen = rampFrame();
    const std::shared_ptr<const media::Picture> camera = solidFrame(0xff00ff00);
    render::Canvas bubble(64, 36);
    render::Canvas plain(64, 36);
    EditCompositor::compose(instruction, 1, screen.get(), camera.get(), bubble);
    EditCompositor::compose(instruction, 1, screen.get(), nullptr, plain);
    // With the default layout the bubble is 0.25 × 36 = 9 pixels wide and ends about one pixel
    // from the right and bottom edges, so (58, 30) lies near its centre. The ramp there is (232,
    // 210, 80), which cannot be mistaken for the camera's green.
    EXPECT_EQ(bubble.pixel(58, 30), 0xff00ff00u);
    EXPECT_NE(plain.pixel(58, 30), 0xff00ff00u);
}
