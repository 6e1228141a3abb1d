// Streams one camera for the live preview: opens the device by id, switches
// to another id, stops, and hands every picture (scaled down, BGRA) to the
// main thread. Opening, switching and stopping run one after another on the
// controller's own queue, in the order asked for; the main thread does not
// wait for them, except in release(), which gives the device back before a
// recording opens it (a V4L2 camera streams to one reader at a time).
#pragma once

#include "RecorderKit/V4L2Camera.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orlentis {

namespace media {
class PictureScaler;
}

class CameraPreviewController : public QObject {
    Q_OBJECT

public:
    // Pictures are scaled to at most this width.
    static constexpr int previewWidth = 480;

    explicit CameraPreviewController(CameraBackend backend = CameraBackend::v4l2(), QObject* parent = nullptr);
    ~CameraPreviewController() override;

    // Streams `deviceID` (nothing changes when it streams already, or when
    // the device cannot be opened); then runs `completion` on the main thread.
    void start(const QString& deviceID, std::function<void()> completion = {});
    // Stops streaming and closes the device, without waiting.
    void stop();
    // Stops streaming and returns once the device is closed.
    void release();

    // The device streaming now; on the queue it may be ahead of the main thread.
    std::optional<QString> currentID() const;

signals:
    // A new picture, on the main thread.
    void frame(const QImage& image);

private:
    void deliver(const QImage& image);

    CameraBackend m_backend;
    QThreadPool m_queue; // one thread: a serial queue
    mutable std::mutex m_mutex;
    // On the queue only (read under the mutex elsewhere).
    std::optional<QString> m_currentID;
    std::unique_ptr<CameraDevice> m_device;
    std::unique_ptr<media::PictureScaler> m_scaler;
    // A picture waits for the main thread; newer ones are dropped meanwhile.
    std::shared_ptr<std::atomic<bool>> m_pending = std::make_shared<std::atomic<bool>>(false);
};

} // namespace orlentis
