#include "RecorderKit/V4L2Camera.h"

#include "RecorderKit/PauseClock.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orlentis {

CameraDevice::~CameraDevice() = default;

namespace v4l2 {

namespace {

int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

CameraDeviceError deviceError(const QString& node, const char* what)
{
    return CameraDeviceError(QStringLiteral("The camera %1 failed (%2): %3")
                                 .arg(node, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno))));
}

bool isCaptureNode(const QString& node, QString* card)
{
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap {};
    const bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok)
        return false;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    *card = QString::fromUtf8(reinterpret_cast<const char*>(cap.card));
    return true;
}

} // namespace

std::vector<CameraDescription> cameras()
{
    // Stable names where udev made them.
    QHash<QString, QString> stableNames;
    const QDir byID(QStringLiteral("/dev/v4l/by-id"));
    for (const QFileInfo& link : byID.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !stableNames.contains(target))
            stableNames.insert(target, link.absoluteFilePath());
    }
    std::vector<CameraDescription> result;
    const QDir dev(QStringLiteral("/dev"));
    QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    for (const QString& name : nodes) {
        const QString node = dev.filePath(name);
        QString card;
        if (!isCaptureNode(node, &card))
            continue;
        result.push_back({stableNames.value(node, node), card.isEmpty() ? name : card, node});
    }
    return result;
}

Camera::Camera(const QString& node)
{
    m_fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        throw deviceError(node, "open");
    try {
        // 1280 × 720 when the device offers it, YUYV first, then MJPEG; a
        // device that offers neither size keeps what the driver chooses.
        v4l2_format format {};
        for (uint32_t pixel : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
            format = {};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            format.fmt.pix.width = 1280;
            format.fmt.pix.height = 720;
            format.fmt.pix.pixelformat = pixel;
            format.fmt.pix.field = V4L2_FIELD_ANY;
            if (xioctl(m_fd, VIDIOC_S_FMT, &format) == 0 && format.fmt.pix.pixelformat == pixel)
                break;
        }
        if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV && format.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG) {
            errno = EINVAL;
            throw deviceError(node, "no YUYV or MJPEG format");
        }
        m_width = int(format.fmt.pix.width);
        m_height = int(format.fmt.pix.height);
        m_pixelFormat = format.fmt.pix.pixelformat;

        v4l2_requestbuffers request {};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0)
            throw deviceError(node, "buffers");
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
                throw deviceError(node, "buffer");
            void* data = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (data == MAP_FAILED)
                throw deviceError(node, "mmap");
            m_buffers.emplace_back(data, buffer.length);
        }
    } catch (...) {
        for (auto& [data, length] : m_buffers)
            ::munmap(data, length);
        ::close(m_fd);
        throw;
    }
}

Camera::~Camera()
{
    stop();
    for (auto& [data, length] : m_buffers)
        ::munmap(data, length);
    ::close(m_fd);
}

void Camera::start(FrameHandler onFrame)
{
    m_onFrame = std::move(onFrame);
    for (uint32_t i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            throw deviceError(QStringLiteral("device"), "queue");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) < 0)
        throw deviceError(QStringLiteral("device"), "stream on");
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void Camera::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    m_thread.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(m_fd, VIDIOC_STREAMOFF, &type);
}

void Camera::run()
{
    while (!m_stopping) {
        pollfd p {m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready <= 0)
            continue;
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0)
            continue;
        // Monotonic driver stamps are already on the host clock.
        const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        const double time = monotonic ? double(buffer.timestamp.tv_sec) + double(buffer.timestamp.tv_usec) / 1e6
                                      : PauseClock::hostNow();
        const auto* bytes = static_cast<const uint8_t*>(m_buffers[buffer.index].first);
        auto picture = std::make_shared<CapturedPicture>();
        const size_t frameBytes = size_t(m_width) * 2 * size_t(m_height);
        if (m_pixelFormat == V4L2_PIX_FMT_YUYV) {
            // A short frame (the driver gave up on it) is skipped: the
            // encoder reads a whole picture.
            if (buffer.bytesused >= frameBytes) {
                picture->format = media::PixelFormat::yuyv422;
                picture->width = m_width;
                picture->height = m_height;
                picture->strides[0] = m_width * 2;
                picture->data.assign(bytes, bytes + frameBytes);
            }
        } else if (auto decoded = m_mjpeg.decode(bytes, buffer.bytesused)) {
            picture->format = media::PixelFormat::yuv420p;
            picture->width = decoded->width;
            picture->height = decoded->height;
            picture->offsets = decoded->offsets;
            picture->strides = decoded->strides;
            picture->data = std::move(decoded->data);
        }
        xioctl(m_fd, VIDIOC_QBUF, &buffer);
        if (picture->width > 0 && !picture->data.empty() && m_onFrame)
            m_onFrame(MediaSample::video(std::move(picture), time, 1.0 / 30));
    }
}

} // namespace v4l2

CameraBackend CameraBackend::v4l2()
{
    CameraBackend backend;
    backend.list = [] {
        std::vector<QString> ids;
        for (const auto& camera : v4l2::cameras())
            ids.push_back(camera.id);
        return ids;
    };
    backend.open = [](const QString& id) -> std::unique_ptr<CameraDevice> {
        for (const auto& camera : v4l2::cameras()) {
            if (camera.id == id || camera.node == id)
                return std::make_unique<v4l2::Camera>(camera.node);
        }
        return nullptr;
    };
    return backend;
}

} // namespace orlentis
