/*
 * Opens, switches and closes a camera on a one-thread pool and passes scaled copies of its
 * pictures to the main thread. start() and stop() only post jobs, which run in the order posted,
 * while m_mutex guards the id and the device where threads meet. m_pending lets one picture at a
 * time wait for delivery, so a busy main thread gathers no backlog.
 */
#include "CameraPreviewController.h"

#include "MediaKit/PictureScaler.h"

#include <QCoreApplication>
#include <QPointer>

namespace orlentis {

CameraPreviewController::CameraPreviewController(CameraBackend backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_scaler(std::make_unique<media::PictureScaler>())
{
    // More than one thread would let a stop overtake the start before it. The expiry of -1 keeps
    // the thread alive between jobs.
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(-1);
}

CameraPreviewController::~CameraPreviewController()
{
    // Jobs use the raw this pointer, so all of them must have ended before the members go.
    release();
}

std::optional<QString> CameraPreviewController::currentID() const
{
    std::lock_guard lock(m_mutex);
    return m_currentID;
}

void CameraPreviewController::start(const QString& deviceID, std::function<void()> completion)
{
    QPointer<CameraPreviewController> self(this);
    m_queue.start([this, self, deviceID, completion = std::move(completion)] {
        // Compared inside the job, not when start() is called, because jobs queued earlier may
        // still change the id.
        if (currentID() != deviceID) {
            std::unique_ptr<CameraDevice> device;
            try {
                device = m_backend.open ? m_backend.open(deviceID) : nullptr;
            } catch (const std::exception&) {
                device.reset(); // a camera that cannot be opened leaves the preview as it was
            }
            if (device) {
                std::unique_ptr<CameraDevice> previous;
                {
                    std::lock_guard lock(m_mutex);
                    previous = std::move(m_device);
                    m_currentID = deviceID;
                }
                // The old camera is stopped only once the new one is open, so a failed switch
                // leaves it streaming. This happens outside the lock, so currentID() never waits
                // for a device to stop.
                if (previous)
                    previous->stop();
                previous.reset();
                std::shared_ptr<std::atomic<bool>> pending = m_pending;
                device->start([this, self, pending](MediaSample sample) {
                    const CapturedPicture* picture = sample.picture.get();
                    // exchange() comes last in the test, so an unusable picture does not claim the
                    // flag.
                    if (!picture || picture->width <= 0 || picture->height <= 0 || pending->exchange(true))
                        return;
                    // 1920 × 1080 becomes 480 × 270; a picture 320 wide keeps its size. The height
                    // stays at least 1 for extremely wide pictures.
                    const int width = std::min(previewWidth, picture->width);
                    const int height = std::max(1, picture->height * width / picture->width);
                    media::Picture scaled = m_scaler->scale(picture->view(), width, height);
                    if (scaled.data.empty()) {
                        // Without this the flag would stay set and every later picture would be
                        // dropped.
                        pending->store(false);
                        return;
                    }
                    QImage image(scaled.data.data(), width, height, scaled.strides[0], QImage::Format_ARGB32);
                    // The QImage above only borrows the scaler's buffer, which ends with this
                    // call; the copy owns its pixels.
                    QImage copy = image.copy();
                    QMetaObject::invokeMethod(
                        this,
                        [self, pending, copy] {
                            pending->store(false);
                            if (self)
                                self->deliver(copy);
                        },
                        Qt::QueuedConnection);
                });
                std::lock_guard lock(m_mutex);
                m_device = std::move(device);
            }
        }
        if (completion) {
            // Back on the main thread, where the controller lives.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, completion] {
                    if (self)
                        completion();
                },
                Qt::QueuedConnection);
        }
    });
}

void CameraPreviewController::stop()
{
    m_queue.start([this] {
        std::unique_ptr<CameraDevice> device;
        {
            std::lock_guard lock(m_mutex);
            device = std::move(m_device);
            m_currentID.reset();
        }
        if (device)
            device->stop();
    });
}

void CameraPreviewController::release()
{
    stop();
    // Jobs post to the main thread without waiting for it, so blocking here cannot deadlock on
    // them.
    m_queue.waitForDone();
}

void CameraPreviewController::deliver(const QImage& image)
{
    emit frame(image);
}

} // namespace orlentis
