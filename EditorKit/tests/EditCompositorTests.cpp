// The compositor's requests: the source time each frame shows, the errors of
// a request that cannot be drawn, and cancellation (every request finishes
// exactly once; cancellations nest).
#include "SceneFixtures.h"

#include "render/EditCompositor.h"
#include "EditorKit/testing/Printing.h"

#include <QDir>
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

constexpr int screenTrack = 1;
constexpr int cameraTrack = 2;

// A screen frame with a horizontal ramp, so that zooming changes its pixels.
media::VideoFrameRef rampFrame()
{
    auto picture = std::make_shared<media::Picture>();
    picture->width = 64;
    picture->height = 36;
    picture->stride = 64 * 4;
    picture->pixels.resize(std::size_t(picture->stride) * 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = picture->pixels.data() + y * picture->stride + x * 4;
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 7);
            p[2] = 80;
            p[3] = 255;
        }
    return picture;
}

media::VideoFrameRef solidFrame(std::uint32_t argb)
{
    auto picture = std::make_shared<media::Picture>();
    picture->width = 16;
    picture->height = 16;
    picture->stride = 64;
    picture->pixels.resize(64 * 16);
    for (std::size_t i = 0; i < picture->pixels.size(); i += 4)
        std::memcpy(picture->pixels.data() + i, &argb, 4);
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

// Collects results by request number and waits for a count of them.
struct Results {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::vector<FrameResult>> byRequest;

    std::function<void(const FrameResult&)> sink(int request)
    {
        return [this, request](const FrameResult& result) {
            std::lock_guard lock(mutex);
            byRequest[request].push_back(result);
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return byRequest.size() >= count; });
    }
};

FrameRequest request(std::shared_ptr<const RenderInstruction> instruction, double time, Results& results, int number,
    bool withScreen = true)
{
    FrameRequest r;
    r.compositionTime = time;
    r.instruction = std::move(instruction);
    if (withScreen)
        r.sourceFrames.insert(screenTrack, rampFrame());
    r.finish = results.sink(number);
    return r;
}

} // namespace

TEST(EditCompositor, DrawsTheSourceTimeOfTheSegment)
{
    const auto scene = zoomingScene();
    const auto instruction = std::make_shared<RenderInstruction>(TimeRange {20, 5}, screenTrack, std::nullopt, 10, 2, scene);
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), QList<int> {screenTrack});
    EXPECT_DOUBLE_EQ(instruction->sourceTime(21.5), 13); // 10 + (21.5 − 20) × 2

    EditCompositor compositor;
    compositor.renderContextChanged(std::make_shared<RenderContext>(QSize(64, 36)));
    Results results;
    compositor.startRequest(request(instruction, 21.5, results, 0));
    ASSERT_TRUE(results.waitFor(1));
    const FrameResult& result = results.byRequest[0].front();
    ASSERT_EQ(result.status, FrameResult::Status::composed);
    ASSERT_TRUE(result.frame);
    EXPECT_EQ(result.frame->width(), 64); // the render context's size
    const render::Canvas atThirteen = scene->render(
        render::ImageView {rampFrame()->pixels.data(), 64, 36, 256}, {}, 13, QSize(64, 36));
    const render::Canvas unzoomed = scene->render(
        render::ImageView {rampFrame()->pixels.data(), 64, 36, 256}, {}, 11.5, QSize(64, 36));
    EXPECT_EQ(std::memcmp(result.frame->bits(), atThirteen.bits(), 64 * 36 * 4), 0);
    EXPECT_NE(std::memcmp(result.frame->bits(), unzoomed.bits(), 64 * 36 * 4), 0);
}

TEST(EditCompositor, RequestsThatCannotBeDrawnFailWithCodeOne)
{
    const auto instruction = std::make_shared<RenderInstruction>(TimeRange {0, 5}, screenTrack, std::nullopt, 0, 1,
        zoomingScene());
    Results results;
    {
        EditCompositor compositor;
        compositor.startRequest(request(instruction, 1, results, 0)); // before any render context
        compositor.renderContextChanged(std::make_shared<RenderContext>(QSize(64, 36)));
        compositor.startRequest(request(nullptr, 1, results, 1)); // no instruction
        compositor.startRequest(request(instruction, 1, results, 2, false)); // no screen frame
        compositor.startRequest(request(instruction, 1, results, 3)); // fine
        ASSERT_TRUE(results.waitFor(4));
    }
    for (int i : {0, 1, 2}) {
        ASSERT_EQ(results.byRequest[i].size(), 1u);
        const FrameResult& failed = results.byRequest[i].front();
        EXPECT_EQ(failed.status, FrameResult::Status::failed) << i;
        ASSERT_TRUE(failed.error) << i;
        EXPECT_EQ(failed.error->code(), 1);
        EXPECT_EQ(CompositorError::domain, "EditCompositor");
    }
    EXPECT_EQ(results.byRequest[3].front().status, FrameResult::Status::composed);
}

TEST(EditCompositor, MissingCameraFrameOnlyDropsTheBubble)
{
    const auto scene = zoomingScene(true);
    const auto instruction = std::make_shared<RenderInstruction>(TimeRange {0, 5}, screenTrack, cameraTrack, 0, 1, scene);
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), (QList<int> {screenTrack, cameraTrack}));
    EditCompositor compositor;
    compositor.renderContextChanged(std::make_shared<RenderContext>(QSize(64, 36)));
    Results results;
    FrameRequest withCamera = request(instruction, 1, results, 0);
    withCamera.sourceFrames.insert(cameraTrack, solidFrame(0xff00ff00));
    compositor.startRequest(std::move(withCamera));
    compositor.startRequest(request(instruction, 1, results, 1));
    ASSERT_TRUE(results.waitFor(2));
    const FrameResult& bubble = results.byRequest[0].front();
    const FrameResult& plain = results.byRequest[1].front();
    ASSERT_EQ(plain.status, FrameResult::Status::composed);
    ASSERT_EQ(bubble.status, FrameResult::Status::composed);
    EXPECT_EQ(bubble.frame->pixel(58, 30), 0xff00ff00u);
    EXPECT_NE(plain.frame->pixel(58, 30), 0xff00ff00u);
}

TEST(EditCompositor, EveryRequestFinishesExactlyOnceAndCancellationsNest)
{
    const auto instruction = std::make_shared<RenderInstruction>(TimeRange {0, 5}, screenTrack, std::nullopt, 0, 1,
        zoomingScene());
    EditCompositor compositor;
    compositor.renderContextChanged(std::make_shared<RenderContext>(QSize(64, 36)));
    Results results;

    // Hold the finishing thread inside request 0's completion, so that two
    // cancellations started now stay in progress.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    FrameRequest first = request(instruction, 1, results, 0);
    first.finish = [&, sink = results.sink(0)](const FrameResult& result) {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return open; });
        sink(result);
    };
    compositor.startRequest(std::move(first));
    const auto context = std::make_shared<RenderContext>(QSize(64, 36));
    compositor.renderContextChanged(context); // returns once request 0 was drawn
    std::thread cancelA([&] { compositor.cancelAllPendingRequests(); });
    std::thread cancelB([&] { compositor.cancelAllPendingRequests(); });
    for (int i = 0; i < 2000 && compositor.cancellationsInProgress() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(compositor.cancellationsInProgress(), 2);
    for (int i = 1; i <= 5; ++i)
        compositor.startRequest(request(instruction, 1, results, i));
    compositor.renderContextChanged(context); // returns once the requests above were handled
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    cancelA.join();
    cancelB.join();
    EXPECT_EQ(compositor.cancellationsInProgress(), 0);
    compositor.startRequest(request(instruction, 1, results, 6)); // after the cancellations: drawn
    ASSERT_TRUE(results.waitFor(7));

    for (int i = 0; i <= 6; ++i)
        ASSERT_EQ(results.byRequest[i].size(), 1u) << i;
    EXPECT_EQ(results.byRequest[0].front().status, FrameResult::Status::composed);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(results.byRequest[i].front().status, FrameResult::Status::cancelled) << i;
    EXPECT_EQ(results.byRequest[6].front().status, FrameResult::Status::composed);
}

TEST(EditCompositor, ManyRequestsAgainstRepeatedCancellationsFinishOnce)
{
    const auto instruction = std::make_shared<RenderInstruction>(TimeRange {0, 5}, screenTrack, std::nullopt, 0, 1,
        zoomingScene());
    Results results;
    constexpr int count = 300;
    {
        EditCompositor compositor;
        compositor.renderContextChanged(std::make_shared<RenderContext>(QSize(64, 36)));
        std::atomic<bool> done = false;
        std::thread canceller([&] {
            while (!done)
                compositor.cancelAllPendingRequests();
        });
        for (int i = 0; i < count; ++i)
            compositor.startRequest(request(instruction, i * 0.01, results, i));
        done = true;
        canceller.join();
        ASSERT_TRUE(results.waitFor(count));
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(results.byRequest[i].size(), 1u) << i;
}
