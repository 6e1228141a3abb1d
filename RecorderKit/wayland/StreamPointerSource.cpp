#include "RecorderKit/wayland/StreamPointerSource.h"

namespace orlentis {

StreamPointerSource::StreamPointerSource(QPointF origin, double top)
    : m_origin(origin)
    , m_top(top)
{
}

void StreamPointerSource::update(const PipeWireStream::CursorUpdate& update)
{
    std::lock_guard lock(m_mutex);
    m_location = QPointF(m_origin.x() + update.position.x(), m_top - (m_origin.y() + update.position.y()));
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
    cursor.hotX = update.hotspot.x();
    cursor.hotY = update.hotspot.y();
    cursor.pointWidth = image.width();
    cursor.pointHeight = image.height();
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
