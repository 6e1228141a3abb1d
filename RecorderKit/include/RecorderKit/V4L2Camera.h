// Cameras through V4L2: listing the capture devices and streaming one of them
// at 1280 × 720 when it offers that (YUYV as it comes, MJPEG decoded by the
// media layer), each frame stamped on the host clock and carrying the colours
// the driver describes. Behind the CameraDevice interface, so a recording can
// be driven by another frame source (tests use a fake one).
#pragma once

#include "MediaKit/MjpegDecoder.h"
#include "OrlentisCore/Error.h"
#include "RecorderKit/MediaSample.h"

#include <QString>
#include <atomic>
#include <linux/videodev2.h>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orlentis {

// A failure of a camera device, in the driver's own words.
class CameraDeviceError : public Error {
public:
    explicit CameraDeviceError(QString message)
        : Error(std::move(message))
    {
    }
};

// A running source of camera frames.
class CameraDevice {
public:
    using FrameHandler = std::function<void(MediaSample)>;
    virtual ~CameraDevice();
    // Starts delivering frames to `onFrame` on the device's own thread.
    virtual void start(FrameHandler onFrame) = 0;
    // Stops delivering; no call of the handler follows the return.
    virtual void stop() = 0;
};

// The ids of the cameras attached, in order (the first is the default), and
// how a device is opened from an id. Throws the device's error when opening
// fails; returns nullptr when no device has that id.
struct CameraBackend {
    std::function<std::vector<QString>()> list;
    std::function<std::unique_ptr<CameraDevice>(const QString& id)> open;

    static CameraBackend v4l2();
};

namespace v4l2 {

struct CameraDescription {
    QString id; // /dev/v4l/by-id/… when present, else /dev/videoN
    QString name; // the driver's card name
    QString node; // /dev/videoN
};

std::vector<CameraDescription> cameras();

// A camera's buffers made pictures: YUYV copied as it comes, MJPEG decoded,
// each with the colours the driver gives the format (its YCbCr encoding and
// quantization, or the defaults its colorspace implies; a JPEG's range is
// its own). What the camera thread does with every buffer.
class FrameDecoder {
public:
    // The format the driver chose (VIDIOC_S_FMT), YUYV or MJPEG.
    explicit FrameDecoder(const v4l2_pix_format& format);

    // The picture in the first `used` bytes of a buffer; null for a short
    // frame (the driver gave up on it) or a damaged JPEG.
    std::shared_ptr<CapturedPicture> picture(const uint8_t* bytes, size_t used);

private:
    v4l2_pix_format m_format;
    media::ColourDescription m_colour;
    bool m_namedEncoding = false; // the driver gave the YCbCr encoding itself
    media::MjpegDecoder m_mjpeg;
};

class Camera : public CameraDevice {
public:
    // Opens the node and negotiates the format; throws CameraDeviceError.
    explicit Camera(const QString& node);
    ~Camera() override;
    void start(FrameHandler onFrame) override;
    void stop() override;

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void run();
    int m_fd = -1;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::pair<void*, size_t>> m_buffers;
    std::unique_ptr<FrameDecoder> m_decoder;
    FrameHandler m_onFrame;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

} // namespace v4l2
} // namespace orlentis
