/*
 * Lists the V4L2 capture devices, opens one, and turns its frames into pictures that a handler
 * receives as timed samples. The backend at the end resolves an id to a device node by a fresh
 * listing, and the camera then negotiates a format, maps the driver's buffers and builds a decoder
 * for that format. Starting queues the buffers, turns the stream on and launches a thread, which
 * takes a filled buffer, converts it, gives it back and calls the handler. Stopping joins that
 * thread before the stream is turned off, and the mappings and descriptor outlive the thread that
 * uses them.
 */
#include "RecorderKit/V4L2Camera.h"

#include "RecorderKit/PauseClock.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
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

// Repeats a call that a signal interrupted, so EINTR never reaches the callers as a device
// failure. Other errors come back as -1 with errno intact for deviceError.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// Takes the reason from errno, so it has to be called straight after the failing call, before
// anything else can overwrite it.
CameraDeviceError deviceError(const QString& node, const char* what)
{
    return CameraDeviceError(QStringLiteral("The camera %1 failed (%2): %3")
                                 .arg(node, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno))));
}

// Writes `card` only when it returns true. A node that cannot be opened or queried counts as no
// camera, so one bad device does not end the listing.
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
    // `capabilities` covers the whole physical device, `device_caps` just this node. A webcam's
    // metadata node can therefore show video capture in the first but not in the second, and would
    // be listed as a camera if the first were used.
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
    // Maps each device node to its by-id link. Links come sorted by name and the first one for a
    // node is kept, so the chosen id does not vary between listings.
    for (const QFileInfo& link : byID.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !stableNames.contains(target))
            stableNames.insert(target, link.absoluteFilePath());
    }
    std::vector<CameraDescription> result;
    const QDir dev(QStringLiteral("/dev"));
    QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    // Sorts by the number after "video", five characters in, so that video2 comes before video10,
    // which a plain text sort would reverse.
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    for (const QString& name : nodes) {
        const QString node = dev.filePath(name);
        QString card;
        if (!isCaptureNode(node, &card))
            continue;
        // The id falls back to the node path when no link points at the node, and the label falls
        // back to the node name when the driver reports no card name.
        result.push_back({stableNames.value(node, node), card.isEmpty() ? name : card, node});
    }
    return result;
}

namespace {

media::ColourMatrix matrixOf(uint32_t encoding)
{
    switch (encoding) {
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709:
        return media::ColourMatrix::bt709;
    case V4L2_YCBCR_ENC_BT2020:
    case V4L2_YCBCR_ENC_BT2020_CONST_LUM:
        return media::ColourMatrix::bt2020;
    case V4L2_YCBCR_ENC_SMPTE240M:
        return media::ColourMatrix::smpte240m;
    default: // 601, its extended-gamut and sYCC variants
        return media::ColourMatrix::bt601;
    }
}

} // namespace

FrameDecoder::FrameDecoder(const v4l2_pix_format& format)
    : m_format(format)
{
    // V4L2's own rules for what a field left at its default means.
    m_namedEncoding = format.ycbcr_enc != V4L2_YCBCR_ENC_DEFAULT;
    // An unnamed encoding follows from the colour space. For example, sRGB with both fields at
    // default gives the 601 matrix and, below, limited range.
    const uint32_t encoding
        = m_namedEncoding ? format.ycbcr_enc : uint32_t(V4L2_MAP_YCBCR_ENC_DEFAULT(format.colorspace));
    const uint32_t quantization = format.quantization != V4L2_QUANTIZATION_DEFAULT
        ? format.quantization
        : uint32_t(V4L2_MAP_QUANTIZATION_DEFAULT(false, format.colorspace, encoding));
    m_colour.matrix = matrixOf(encoding);
    m_colour.range = quantization == V4L2_QUANTIZATION_FULL_RANGE ? media::ColourRange::full : media::ColourRange::limited;
}

std::shared_ptr<CapturedPicture> FrameDecoder::picture(const uint8_t* bytes, size_t used)
{
    const int width = int(m_format.width);
    const int height = int(m_format.height);
    if (m_format.pixelformat == V4L2_PIX_FMT_YUYV) {
        // The driver's rows may be longer than the picture's; the encoder
        // reads a whole picture, so a short frame is skipped.
        const size_t rowBytes = size_t(width) * 2;
        const size_t lineBytes = std::max<size_t>(m_format.bytesperline, rowBytes);
        // The last row needs no padding behind it. At 1280 × 720 with 2624-byte lines, the least
        // accepted is 2624 × 719 + 2560 = 1889216 bytes; asking for 720 full lines would drop
        // frames whose driver leaves out the final padding.
        if (width <= 0 || height <= 0 || used < lineBytes * size_t(height - 1) + rowBytes)
            return nullptr;
        auto picture = std::make_shared<CapturedPicture>();
        picture->allocate(media::PixelFormat::yuyv422, width, height);
        picture->colour = m_colour;
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->plane(0) + size_t(y) * size_t(picture->strides[0]), bytes + size_t(y) * lineBytes, rowBytes);
        return picture;
    }
    // What is not YUYV is treated as MJPEG, as the camera's constructor accepts no other format.
    // Data that cannot be decoded gives null, and the frame is skipped.
    std::optional<media::Picture> decoded = m_mjpeg.decode(bytes, used);
    if (!decoded)
        return nullptr;
    // The JPEG's range is its own; its matrix the driver's when the driver
    // names one.
    if (m_namedEncoding)
        decoded->colour.matrix = m_colour.matrix;
    return std::make_shared<CapturedPicture>(std::move(*decoded));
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
        // A driver may answer VIDIOC_S_FMT with success and a different format, so the returned
        // pixel format is compared too. The structure is cleared on each pass because the driver
        // writes its answer into it.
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
            // No system call failed here, so errno is set by hand for deviceError to have a reason
            // to report.
            errno = EINVAL;
            throw deviceError(node, "no YUYV or MJPEG format");
        }
        // Size and line length come from the driver's answer, which can differ from the 1280 × 720
        // asked for.
        m_width = int(format.fmt.pix.width);
        m_height = int(format.fmt.pix.height);
        m_decoder = std::make_unique<FrameDecoder>(format.fmt.pix);

        v4l2_requestbuffers request {};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0)
            throw deviceError(node, "buffers");
        // The driver may grant another number than four and writes it back into `count`. Mapping
        // in index order keeps m_buffers[i] equal to the driver's buffer i, which run() relies on.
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
        // The destructor does not run when a constructor throws, so the mappings made so far and
        // the descriptor are released here.
        for (auto& [data, length] : m_buffers)
            ::munmap(data, length);
        ::close(m_fd);
        throw;
    }
}

Camera::~Camera()
{
    // The thread reads the mappings and the descriptor, so it must have ended before either is
    // released.
    stop();
    for (auto& [data, length] : m_buffers)
        ::munmap(data, length);
    ::close(m_fd);
}

// The handler is stored before the thread exists and is called on that thread, not on the
// caller's.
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
    // Cleared before the launch, since a flag left set by an earlier stop() would end the new
    // thread at once.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

// Does nothing when no thread is running, so repeated calls are harmless. Once it returns, the
// handler is no longer called. It must not be called from the handler, as the thread would then
// try to join itself.
void Camera::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    m_thread.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Turning the stream off also takes all buffers back from the driver's queues, which lets a
    // later start() queue them again.
    xioctl(m_fd, VIDIOC_STREAMOFF, &type);
}

void Camera::run()
{
    while (!m_stopping) {
        pollfd p {m_fd, POLLIN, 0};
        // The 100 ms limit bounds how long an idle camera keeps stop() waiting, because the flag
        // is looked at again after each timeout.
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
        // Seconds and microseconds become one number: 12 s and 500000 µs give 12.5. Other stamps
        // are replaced by the time at which the buffer was taken, read before decoding so that its
        // cost does not shift the frame.
        const double time = monotonic ? double(buffer.timestamp.tv_sec) + double(buffer.timestamp.tv_usec) / 1e6
                                      : PauseClock::hostNow();
        auto picture = m_decoder->picture(static_cast<const uint8_t*>(m_buffers[buffer.index].first), buffer.bytesused);
        // Given back only after the conversion, since the driver may overwrite it from here on,
        // and before the handler, so that a slow one does not hold a buffer. Skipped frames are
        // returned too, or the driver would run out of buffers.
        xioctl(m_fd, VIDIOC_QBUF, &buffer);
        if (picture && m_onFrame)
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
    // Lists the devices anew on each call, so a stable id finds its camera even if the node number
    // has changed. A plain node path is accepted as well. No match returns null, while a camera
    // that is found but fails to open throws.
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
