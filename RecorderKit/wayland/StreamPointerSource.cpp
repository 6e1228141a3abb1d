/*
 * Keeps the latest pointer place and cursor picture of a screen stream, turned from stream pixels
 * into points with y growing upward. update() writes both under one mutex; location() and cursor()
 * return copies taken under it. Both are empty until told.
 */
#include "RecorderKit/wayland/StreamPointerSource.h"

namespace orlentis {

StreamPointerSource::StreamPointerSource(QPointF origin, double top, double scale)
    : m_origin(origin)
    , m_top(top)
    , m_scale(scale > 0 ? scale : 1.0)
{
}

void StreamPointerSource::update(const PipeWireStream::CursorUpdate& update)
{
    std::lock_guard lock(m_mutex);
    const QPointF at = m_origin + QPointF(update.position) / m_scale;
    // With origin (100, 0), scale 2 and top 1080, position (400, 300) becomes (300, 150), then
    // (300, 930).
    m_location = QPointF(at.x(), m_top - at.y());
    // Only moved: the last picture stays.
    if (!update.image)
        return;
    if (update.image->isNull()) {
        m_cursor.reset(); // hidden
        return;
    }
    const QImage& image = *update.image;
    CursorImage cursor;
    cursor.serial = ++m_serial;
    cursor.width = image.width();
    cursor.height = image.height();
    cursor.bytesPerRow = int(image.bytesPerLine());
    cursor.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    cursor.hotX = update.hotspot.x() / m_scale;
    cursor.hotY = update.hotspot.y() / m_scale;
    cursor.pointWidth = image.width() / m_scale;
    cursor.pointHeight = image.height() / m_scale;
    m_cursor = std::move(cursor);
}

std::optional<QPointF> StreamPointerSource::location()
{
    std::lock_guard lock(m_mutex);
    return m_location;
}

std::optional<CursorImage> StreamPointerSource::cursor()
{
    std::lock_guard lock(m_mutex);
    return m_cursor;
}

} // namespace orlentis
