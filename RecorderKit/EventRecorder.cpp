/*
 * Records the pointer during a capture as lines of text: moves, window frames, buttons and cursor
 * shapes, with each shape's picture in a PNG named by its hash. A timer drives sample(), the
 * source calls back for buttons, and both append to a buffer in memory. A second timer hands that
 * buffer to m_io, which does the disk writes. Times leave out the pauses, and nothing is recorded
 * while paused.
 */
#include "RecorderKit/EventRecorder.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"
#include "RecordingBundle/EventsFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace orlentis {

EventRecorder::EventRecorder(
    const QString& bundle, std::shared_ptr<PauseClock> pauseClock, std::shared_ptr<PointerSource> source, QObject* parent)
    : QObject(parent)
    , m_eventsPath(QDir(bundle).filePath(EventsFile::fileName))
    , m_cursorsPath(QDir(bundle).filePath(EventsFile::cursorsFolder))
    , m_source(std::move(source))
    , m_pauseClock(std::move(pauseClock))
{
}

EventRecorder::~EventRecorder()
{
    stop();
}

// Width, height and row length are hashed along with the pixels, so equal bytes in another shape
// get another ID. Fixed 8-byte little-endian values make the ID the same on every machine. Eight
// bytes of the digest give 16 hex digits.
QString EventRecorder::cursorID(int64_t width, int64_t height, int64_t bytesPerRow, const QByteArray& pixels)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int64_t value : {width, height, bytesPerRow}) {
        const int64_t le = qToLittleEndian(value);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&le), sizeof le));
    }
    hash.addData(pixels);
    return QString::fromLatin1(hash.result().left(8).toHex());
}

QByteArray EventRecorder::pngData(const CursorImage& image)
{
    // QImage reads the caller's memory without copying, so the pixels must cover every row: 24
    // rows of 96 bytes need 2304. The cast widens the product before it could overflow an int.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < qsizetype(image.bytesPerRow) * image.height)
        return {};
    const QImage picture(reinterpret_cast<const uchar*>(image.pixels.constData()), image.width, image.height,
        image.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return png;
}

void EventRecorder::start()
{
    // An existing file is replaced by an empty one.
    const QByteArray path = QFile::encodeName(m_eventsPath);
    // Comes before opening the file, as it also creates the bundle folder if that is absent. Both
    // failures throw before any timer or button callback exists.
    if (!QDir().mkpath(m_cursorsPath))
        throw FileError::fromErrno(QStringLiteral("Could not create %1").arg(m_cursorsPath), errno ? errno : EACCES);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileError::fromErrno(QStringLiteral("Could not open %1").arg(m_eventsPath), errno);
    m_handle = fd;

    m_sampleTimer = new QTimer(this);
    // Single shot, because each tick works out its own wait.
    m_sampleTimer->setSingleShot(true);
    m_sampleTimer->setTimerType(Qt::PreciseTimer);
    connect(m_sampleTimer, &QTimer::timeout, this, [this] {
        sample();
        scheduleNextSample();
    });
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &EventRecorder::flush);
    m_flushTimer->start();

    m_source->startButtons([this](int button, bool down) { recordButton(button, down); });
    m_monitoring = true;

    m_samplingStart = PauseClock::hostNow();
    m_samplingTicks = 0;
    sample();
    scheduleNextSample();
}

void EventRecorder::scheduleNextSample()
{
    if (!m_sampleTimer)
        return;
    // Deadlines on the clock, not intervals, keep 120 ticks a second on
    // average although a timer only counts whole milliseconds.
    ++m_samplingTicks;
    // With ticks due at 8.33, 16.67 and 25 ms the waits round to 8, 9 and 8 ms, so rounding errors
    // do not add up.
    const double due = m_samplingStart + double(m_samplingTicks) * sampleInterval;
    const double wait = due - PauseClock::hostNow();
    // A smaller delay is made up by ticks that fire at once. Here the old negative wait still
    // fires the next tick at once, and the one after is due an interval from the new start.
    if (wait < -0.25) {
        // Far behind (a stalled loop): start counting afresh.
        m_samplingStart = PauseClock::hostNow();
        m_samplingTicks = 0;
    }
    m_sampleTimer->start(std::max(0, int(std::lround(wait * 1000))));
}

// Timers and buttons stop first, so that the last flush takes every line. A second call, as from
// the destructor, finds null timers and no handle and does nothing more.
void EventRecorder::stop()
{
    delete m_sampleTimer;
    m_sampleTimer = nullptr;
    delete m_flushTimer;
    m_flushTimer = nullptr;
    if (m_monitoring && m_source)
        m_source->stopButtons();
    m_monitoring = false;
    flush();
    // Closed on m_io, where the writes use the descriptor, and waited for, as the job reads
    // m_handle.
    m_io.sync([this] {
        if (m_handle >= 0)
            ::close(m_handle);
    });
    m_handle = -1;
}

// Host time less the pauses before it: at host time 100 after 12 seconds of pauses it is 88. It
// does not start at zero. Without a pause clock it is plain host time.
std::optional<double> EventRecorder::now() const
{
    const double host = PauseClock::hostNow();
    if (!m_pauseClock)
        return host;
    const auto shift = m_pauseClock->shift(host);
    if (!shift)
        return std::nullopt;
    return host - *shift;
}

void EventRecorder::sample()
{
    // Leaving here during a pause keeps the last known values, so a move made meanwhile is written
    // by the first sample after it.
    const auto t = now();
    if (!t || !m_source)
        return;
    if (const auto frame = m_source->windowFrame(); frame && frame != m_lastWindowFrame) {
        m_lastWindowFrame = frame;
        append(EventsFile::windowLine(*t, frame->x(), frame->y(), frame->width(), frame->height()));
    }
    if (const auto location = m_source->location()) {
        if (!m_lastLocation || *m_lastLocation != *location) {
            m_lastLocation = location;
            append(EventsFile::moveLine(*t, location->x(), location->y()));
        }
    }
    ++m_tick;
    if (m_tick % cursorCheckEvery == 0)
        checkCursor(*t);
}

void EventRecorder::recordButton(int button, bool down)
{
    const auto t = now();
    if (!t || !m_source)
        return;
    // Asked for anew, as the last sampled place may be a tick old. m_lastLocation is left alone,
    // so the next sample still writes the move.
    const auto location = m_source->location();
    if (!location)
        return;
    append(EventsFile::buttonLine(*t, down, button, location->x(), location->y()));
}

void EventRecorder::checkCursor(double t)
{
    const auto image = m_source->cursor();
    if (!image)
        return;
    // The same serial is the same image: not examined again.
    if (m_lastCursorSerial == image->serial)
        return;
    // Noted before the checks below, so an unusable image is not examined again at each check.
    m_lastCursorSerial = image->serial;
    if (image->pixels.isEmpty() || image->width <= 0 || image->height <= 0)
        return;
    const QString id = cursorID(image->width, image->height, image->bytesPerRow, image->pixels);
    // A new serial may carry the same picture. Only the latest ID is compared: shapes A, B, A give
    // three lines, while an existing PNG is not written again.
    if (m_lastCursorID == id)
        return;
    m_lastCursorID = id;
    const QString pngPath = QDir(m_cursorsPath).filePath(id + QStringLiteral(".png"));
    if (!QFileInfo::exists(pngPath)) {
        const QByteArray png = pngData(*image);
        if (!png.isEmpty()) {
            m_io.async([pngPath, png] {
                QFile file(pngPath);
                if (file.open(QIODevice::WriteOnly))
                    file.write(png);
            });
        }
    }
    append(EventsFile::cursorLine(t, id, image->hotX, image->hotY, image->pointWidth, image->pointHeight));
}

void EventRecorder::append(const QByteArray& line)
{
    m_buffer += line;
    m_buffer += '\n';
}

void EventRecorder::flush()
{
    if (m_buffer.isEmpty() || m_handle < 0)
        return;
    // The job gets its own copies of the bytes and the descriptor, so it touches no member while
    // new lines gather in the emptied buffer.
    const QByteArray bytes = std::exchange(m_buffer, {});
    const int fd = m_handle;
    m_io.async([fd, bytes] {
        if (writeAll(fd, bytes.constData(), size_t(bytes.size())) != 0)
            return; // lost, as the recording goes on
        ::fdatasync(fd);
    });
}

} // namespace orlentis
