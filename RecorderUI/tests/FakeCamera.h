// Cameras for the preview tests: devices that deliver a small picture every
// few milliseconds, and a count of the devices open at any moment.
#pragma once

#include "RecorderKit/V4L2Camera.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace orlentis::testing {

// Fake cameras for preview tests: a backend hands out devices whose own threads feed pictures to
// the caller until they are stopped. The backend and its devices share one log, which a test can
// read while cameras run. The list of opened ids is changed under the mutex; the two counters are
// atomic because device threads raise the frame count.
struct CameraLog {
    std::mutex mutex;
    QStringList opened; // every open, in order
    std::atomic<int> openNow {0};
    std::atomic<int> frames {0};
};

class FakeCameraDevice : public CameraDevice {
public:
    explicit FakeCameraDevice(std::shared_ptr<CameraLog> log)
        : m_log(std::move(log))
    {
        // Counted from construction to destruction, so a device that was opened but not started
        // counts as open too.
        ++m_log->openNow;
    }
    ~FakeCameraDevice() override
    {
        // The thread uses this object, and destroying a joinable std::thread ends the program, so
        // it is joined first.
        stop();
        --m_log->openNow;
    }
    void start(FrameHandler onFrame) override
    {
        m_running = true;
        m_thread = std::thread([this, onFrame = std::move(onFrame)] {
            // One picture of 64 × 4 × 48 = 12288 bytes is built once and shared by every sample.
            auto picture = std::make_shared<CapturedPicture>();
            picture->format = media::PixelFormat::bgra;
            picture->width = 64;
            picture->height = 48;
            picture->data.assign(size_t(64 * 48 * 4), 0x80);
            picture->strides = {64 * 4, 0, 0};
            while (m_running) {
                // The handler runs on this device's thread, not on the one that called start().
                onFrame(MediaSample::video(picture, 0, 1.0 / 30));
                ++m_log->frames;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stop() override
    {
        // The flag must fall before the join, or the loop would never end. A second call finds
        // nothing to join.
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::shared_ptr<CameraLog> m_log;
    std::atomic<bool> m_running {false};
    std::thread m_thread;
};

// Opens "cam-1" and "cam-2"; every other id is not connected.
inline CameraBackend fakeCameras(std::shared_ptr<CameraLog> log)
{
    CameraBackend backend;
    backend.list = [] { return std::vector<QString> {QStringLiteral("cam-1"), QStringLiteral("cam-2")}; };
    backend.open = [log](const QString& id) -> std::unique_ptr<CameraDevice> {
        // Refused before logging, so the log lists only opens that succeeded.
        if (id != QLatin1String("cam-1") && id != QLatin1String("cam-2"))
            return nullptr;
        {
            std::lock_guard lock(log->mutex);
            log->opened.append(id);
        }
        return std::make_unique<FakeCameraDevice>(log);
    };
    return backend;
}

} // namespace orlentis::testing
