#include "AreaSelectionView.h"

#include "RecorderUI/AreaSelector.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace orlentis {

AreaSelectionView::AreaSelectionView(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

void AreaSelectionView::setBackdrop(const QImage& image)
{
    m_backdrop = image;
    update();
}

QString AreaSelectionView::sizeText(const QRectF& selection)
{
    // In screen pixels, as the recorder page shows the chosen area.
    return QStringLiteral("%1 × %2 px").arg(qint64(selection.width())).arg(qint64(selection.height()));
}

std::optional<QString> AreaSelectionView::sizeLabel() const
{
    if (!m_selection)
        return std::nullopt;
    return sizeText(AreaSelector::finishedRect(*m_selection, devicePixelRatioF()));
}

double AreaSelectionView::sizeLabelCentreY(const QRectF& selection, double height)
{
    return std::min(selection.bottom() + 18, height - 14);
}

void AreaSelectionView::mousePressEvent(QMouseEvent* event)
{
    if (onPress)
        onPress();
    m_start = event->position();
    m_selection.reset();
    update();
}

void AreaSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_start)
        return;
    const QPointF p = event->position();
    const QPointF& s = *m_start;
    const QRectF dragged(std::min(p.x(), s.x()), std::min(p.y(), s.y()), std::abs(p.x() - s.x()),
        std::abs(p.y() - s.y()));
    // A selection never leaves its screen.
    m_selection = dragged.intersected(QRectF(rect()));
    update();
}

void AreaSelectionView::mouseReleaseEvent(QMouseEvent*)
{
    if (m_selection && m_selection->width() >= minimumSide && m_selection->height() >= minimumSide) {
        if (onFinish)
            onFinish(*m_selection);
        return;
    }
    // Too small: the hint shows again and a new drag can begin.
    m_selection.reset();
    update();
}

void AreaSelectionView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AreaSelectionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_backdrop.isNull())
        painter.fillRect(bounds, Qt::transparent);
    else
        painter.drawImage(bounds, m_backdrop);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(bounds, QColor(0, 0, 0, int(0.35 * 255)));

    if (!m_selection) {
        drawLabel(painter, tr("Drag to select an area · Esc to cancel"), bounds.center());
        return;
    }
    const QRectF& selection = *m_selection;
    // The selected part shows undimmed.
    if (m_backdrop.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(selection, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        const double sx = double(m_backdrop.width()) / std::max(1.0, bounds.width());
        const double sy = double(m_backdrop.height()) / std::max(1.0, bounds.height());
        painter.drawImage(selection, m_backdrop,
            QRectF(selection.x() * sx, selection.y() * sy, selection.width() * sx, selection.height() * sy));
    }
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection.adjusted(-0.5, -0.5, 0.5, 0.5));
    drawLabel(painter, sizeLabel().value_or(QString()),
        QPointF(selection.center().x(), sizeLabelCentreY(selection, bounds.height())));
}

void AreaSelectionView::drawLabel(QPainter& painter, const QString& text, const QPointF& centre) const
{
    QFont font = this->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::SansSerif);
    const QFontMetricsF metrics(font);
    const QSizeF t(metrics.horizontalAdvance(text), metrics.height());
    const QRectF pill(centre.x() - t.width() / 2 - 8, centre.y() - t.height() / 2 - 4, t.width() + 16, t.height() + 8);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(pill, 6, 6);
    painter.fillPath(path, QColor(0, 0, 0, int(0.7 * 255)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(pill.x() + 8, pill.y() + 4, t.width(), t.height()), Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace orlentis
