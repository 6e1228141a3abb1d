/*
 * Builds a search line that paints its own background and outline from the sizes and opacities in
 * m_look. The constructor lays out the icon, the field and the clear button, then watches the
 * field's events. A focus change there repaints the row, and paintEvent hands the field to
 * paintFocusRing after the fill and outline are drawn.
 */
#include "SearchRow.h"

#include "Style.h"
#include "OrlentisUI/KeyboardFocus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace orlentis {

SearchRow::SearchRow(const QString& placeholder, const Look& look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
    , m_field(new QLineEdit)
    , m_clear(new QToolButton)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(look.margins);
    m_row->setSpacing(look.spacing);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* glass = new QLabel;
    glass->setPixmap(symbolIcon("magnifyingglass", secondary).pixmap(look.glassSize, look.glassSize));
    m_row->addWidget(glass);
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    m_field->setStyleSheet("QLineEdit { background: transparent; }");
    m_row->addWidget(m_field, 1);
    m_field->installEventFilter(this);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(symbolIcon("xmark.circle.fill", secondary));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setToolTip(tr("Clear search"));
    // Starts hidden because the field starts empty.
    m_clear->hide();
    m_row->addWidget(m_clear);
}

void SearchRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1-wide outline within the widget; on the bare edge its outer
    // half would be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_look.radius, m_look.radius);
    const QColor fill = palette().color(m_look.baseFill ? QPalette::Base : QPalette::WindowText);
    painter.fillPath(path, Palette::withOpacity(fill, m_look.fillOpacity));
    if (m_look.outlineOpacity > 0) {
        painter.setPen(QPen(Palette::withOpacity(palette().color(QPalette::WindowText), m_look.outlineOpacity), 1));
        painter.drawPath(path);
    }
    // The field has no frame of its own: the row shows its focus.
    paintFocusRing(painter, m_field, QRectF(rect()), m_look.radius);
}

bool SearchRow::eventFilter(QObject* watched, QEvent* event)
{
    // A focus change repaints the field, not its parent, so the row has to ask for its own
    // repaint.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The base returns false, so the field still receives the event.
    return QWidget::eventFilter(watched, event);
}

} // namespace orlentis
