// A camera's colours from the camera to the export: frames of a known colour
// in the buffers a camera driver fills (MJPEG as webcams send it, YUYV with
// the driver's colour fields), made pictures as the camera thread makes them
// (v4l2::FrameDecoder), recorded by a recording session on the test X server
// and exported: the camera track and the camera bubble of the export show
// that colour, at 720p (where untagged video is read as BT.709) and below.
#include "EditorKit/export/RecordingExporter.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "OrlentisCore/Cancellation.h"
#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/V4L2Camera.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecordingBundle/OpenedRecording.h"
#include "RecordingBundle/RecordingTracks.h"
#include "testsupport/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace orlentis;

namespace {

constexpr unsigned green = 0x28b43c;

// A camera whose driver fills every buffer with `bytes`, turned into
// pictures by the camera's own decoder on a thread of its own, 30 a second.
class BufferCamera : public CameraDevice {
public:
    BufferCamera(const v4l2_pix_format& format, QByteArray bytes)
        : m_decoder(format)
        , m_bytes(std::move(bytes))
    {
    }
    ~BufferCamera() override { stop(); }
    void start(FrameHandler onFrame) override
    {
        m_running = true;
        m_thread = std::thread([this, onFrame] {
            while (m_running) {
                if (auto picture = m_decoder.picture(reinterpret_cast<const uint8_t*>(m_bytes.constData()), size_t(m_bytes.size())))
                    onFrame(MediaSample::video(std::move(picture), PauseClock::hostNow(), 1.0 / 30));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    void stop() override
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    v4l2::FrameDecoder m_decoder;
    QByteArray m_bytes;
    std::atomic<bool> m_running {false};
    std::thread m_thread;
};

v4l2_pix_format formatOf(uint32_t pixelFormat, int width, int height, uint32_t bytesPerLine, uint32_t colorspace,
    uint32_t encoding, uint32_t quantization)
{
    v4l2_pix_format format {};
    format.width = uint32_t(width);
    format.height = uint32_t(height);
    format.pixelformat = pixelFormat;
    format.bytesperline = bytesPerLine;
    format.colorspace = colorspace;
    format.ycbcr_enc = encoding;
    format.quantization = quantization;
    return format;
}

QByteArray jpegOf(int width, int height, unsigned rgb)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return jpeg;
}

// YUYV rows of `lineBytes` each, in limited range by the matrix of `kr` and
// `kb` (the luma weights of red and blue).
QByteArray yuyvOf(int width, int height, int lineBytes, unsigned rgb, double kr, double kb)
{
    const std::array<uint8_t, 3> yuv = media::yuvOf(rgb, kr, kb);
    const char y = char(yuv[0]), u = char(yuv[1]), v = char(yuv[2]);
    QByteArray bytes(qsizetype(lineBytes) * height, char(0x55));
    for (int row = 0; row < height; ++row) {
        char* line = bytes.data() + qsizetype(row) * lineBytes;
        for (int x = 0; x < width; x += 2) {
            line[x * 2] = y;
            line[x * 2 + 1] = u;
            line[x * 2 + 2] = y;
            line[x * 2 + 3] = v;
        }
    }
    return bytes;
}

// How far a BGRA pixel is from `rgb`, in the channel furthest off.
int distance(const uint8_t* bgra, unsigned rgb)
{
    return std::max({std::abs(int(bgra[2]) - int((rgb >> 16) & 0xff)), std::abs(int(bgra[1]) - int((rgb >> 8) & 0xff)),
        std::abs(int(bgra[0]) - int(rgb & 0xff))});
}

std::string describe(const uint8_t* bgra)
{
    return std::to_string(bgra[2]) + ", " + std::to_string(bgra[1]) + ", " + std::to_string(bgra[0]);
}

} // namespace

TEST(CameraColours, AKnownColourComesOutThatColourInTheRecordingAndTheExport)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    struct Case {
        const char* name;
        v4l2_pix_format format;
        QByteArray bytes;
    };
    const Case cases[] = {
        // A 720p webcam's JPEGs (BT.601, full range); uvcvideo says sRGB
        // and leaves the rest to the defaults.
        {"MJPEG 1280x720",
            formatOf(V4L2_PIX_FMT_MJPEG, 1280, 720, 0, V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT),
            jpegOf(1280, 720, green)},
        // Its YUYV: BT.601 limited range by sRGB's defaults, rows padded.
        {"YUYV 1280x720",
            formatOf(V4L2_PIX_FMT_YUYV, 1280, 720, 2624, V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_DEFAULT),
            yuyvOf(1280, 720, 2624, green, 0.299, 0.114)},
        // A driver that names BT.709 for a picture under 720 lines.
        {"YUYV 640x480 BT.709",
            formatOf(V4L2_PIX_FMT_YUYV, 640, 480, 1280, V4L2_COLORSPACE_REC709, V4L2_YCBCR_ENC_709, V4L2_QUANTIZATION_LIM_RANGE),
            yuyvOf(640, 480, 1280, green, 0.2126, 0.0722)},
    };
    orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
    QTemporaryDir folder;
    const uint32_t display = CaptureSources::load().displays.front().id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSession session(RecordingOptions(RecordingOptions::Source::area(display, QRectF(0, 0, 320, 240)), false,
                                     std::nullopt, QStringLiteral("camera"), 30, true, true),
            folder.path());
        session.setCameraBackend({[] { return std::vector<QString> {QStringLiteral("camera")}; },
            [&c](const QString&) -> std::unique_ptr<CameraDevice> { return std::make_unique<BufferCamera>(c.format, c.bytes); }});
        ASSERT_TRUE(orlentis::testing::waitUntil([future = session.start()] { return future.isFinished(); }, 20000));
        ASSERT_EQ(session.state(), RecordingSession::State::recording);
        orlentis::testing::processEvents(1500);
        const auto stopped = session.stop();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 20000));

        // The recording.
        const QString bundle = session.bundlePath();
        const auto recorded = media::MediaReader(QDir(bundle).filePath(QStringLiteral("camera.mov"))).nextPicture();
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->width, int(c.format.width));
        const uint8_t* centre = recorded->row(recorded->height / 2) + size_t(recorded->width / 2) * 4;
        EXPECT_LE(distance(centre, green), 6) << "recorded as " << describe(centre);

        // The export: the bubble's middle.
        const OpenedRecording recording = OpenedRecording::read(bundle);
        const double length = RecordingTracks::check(recording).length().value_or(0);
        ASSERT_GT(length, 0.5);
        EditModel edit(length, false, Background::none());
        edit.camera.size = 0.5;
        const QString exported = RecordingExporter::exportRecording(bundle, edit,
            ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd), QDir(folder.path()).filePath(QStringLiteral("%1.mp4").arg(c.name)),
            nullptr, {}, CancellationToken());
        media::MediaReader reader(exported);
        reader.seek(length / 2);
        const auto frame = reader.nextPicture();
        ASSERT_TRUE(frame);
        const QRectF bubble = edit.camera.rect(QSizeF(frame->width, frame->height));
        const uint8_t* middle = frame->row(int(frame->height - bubble.center().y())) + size_t(bubble.center().x()) * 4;
        EXPECT_LE(distance(middle, green), 6) << "exported as " << describe(middle);
    }
}
