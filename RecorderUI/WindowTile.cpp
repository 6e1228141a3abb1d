/*
 * Draws one window as a thumbnail in a rounded box with its icon and shortened title beneath, and
 * reports clicks. It does not choose itself: a click only calls onClick, and the owner sets the
 * outline through setSelected(). The setters repaint only when something changed, so the owner can
 * call them on all tiles alike.
 */
#include "WindowTile.h"

#include "OrlentisUI/KeyboardFocus.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlentis {

WindowTile::WindowTile(WindowInfo window, QImage thumbnail, QImage icon, bool selected, QWidget* parent)
    : QWidget(parent)
    , m_window(std::move(window))
    , m_thumbnail(std::move(thumbnail))
    , m_icon(std::move(icon))
    , m_selected(selected)
{
    setCursor(Qt::PointingHandCursor);
    // The grid puts one tile in the Tab order; the arrows reach the others.
    setFocusPolicy(Qt::ClickFocus);
    // The drawn title may be cut short; the full one stays available here and in the tooltip.
    setAccessibleName(m_window.title);
    setToolTip(m_window.appName.isEmpty() ? m_window.title : m_window.appName + QStringLiteral(" · ") + m_window.title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WindowTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void WindowTile::setThumbnail(const QImage& thumbnail)
{
    // A window that did not change hands back the same picture.
    if (thumbnail.cacheKey() == m_thumbnail.cacheKey())
        return;
    m_thumbnail = thumbnail;
    update();
}

int WindowTile::captionHeight() const
{
    // At least the icon's 16 pixels, so a small font does not cut into it.
    return std::max(16, fontMetrics().height());
}

QSize WindowTile::sizeHint() const
{
    return QSize(220, thumbnailHeight + spacing + captionHeight());
}

int WindowTile::heightForWidth(int) const
{
    // The width plays no part, which lets the grid use one tile's height for all.
    return thumbnailHeight + spacing + captionHeight();
}

QString WindowTile::shownTitle() const
{
    // The icon and the gap after it, the same 22 pixels by which paintEvent() shifts the text; the
    // two must agree. A tile 186 wide leaves 164 for the title.
    const int iconRoom = m_icon.isNull() ? 0 : 16 + 6;
    return fontMetrics().elidedText(m_window.title, Qt::ElideRight, std::max(0, width() - iconRoom));
}

void WindowTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release inside the tile, so dragging off it before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void WindowTile::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring is part of paintEvent(), so gaining or losing focus needs a repaint.
    update();
}

void WindowTile::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void WindowTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), thumbnailHeight);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.08);
    painter.fillPath(shape, fill);
    if (!m_thumbnail.isNull()) {
        const QRectF room = box.adjusted(6, 6, -6, -6);
        // Fits the whole picture without distortion, also enlarging a small one; the box's fill
        // shows in the room left over.
        QSizeF size = QSizeF(m_thumbnail.size()).scaled(room.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size), m_thumbnail);
    }
    if (m_selected) {
        QPainterPath edge;
        // The pen is 3 wide and centred on the path, so an inset of 1.5 keeps the outline inside
        // the box, and the radius shrinks to 8 - 1.5 = 6.5 to follow its corners.
        edge.addRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 6.5, 6.5);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
    const int top = thumbnailHeight + spacing;
    int x = 0;
    if (!m_icon.isNull()) {
        painter.drawImage(QRectF(0, top + (captionHeight() - 16) / 2.0, 16, 16), m_icon);
        x = 16 + 6;
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(x, top, width() - x, captionHeight()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    // Around thumbnail and title: apart from the chosen window's outline.
    paintFocusRing(painter, this, QRectF(rect()), 8);
}

} // namespace orlentis
