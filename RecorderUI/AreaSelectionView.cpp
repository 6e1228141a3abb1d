#include "AreaSelectionView.h"
#include "OrlentisCore/NumberText.h"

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

double AreaSelectionView::pixelRatio() const
{
    return m_pixelRatio.value_or(devicePixelRatioF());
}

QString AreaSelectionView::sizeText(const QRectF& selection)
{
    // In screen pixels, as the recorder page shows the chosen area.
    return QStringLiteral("%1 × %2 px").arg(wholeText(qint64(selection.width())), wholeText(qint64(selection.height())));
}

std::optional<QString> AreaSelectionView::sizeLabel() const
{
    if (!m_selection)
        return std::nullopt;
    return sizeText(AreaSelector::finishedRect(*m_selection, pixelRatio()));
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
    // On whole pixels while it is dragged, never leaving its screen.
    const double ratio = pixelRatio();
    const QRect pixels = AreaSelector::draggedRect(*m_start, event->position(), QSizeF(size()), ratio);
    m_selection = QRectF(QPointF(pixels.left() / ratio, pixels.top() / ratio),
        QPointF((pixels.left() + pixels.width()) / ratio, (pixels.top() + pixels.height()) / ratio));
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
    // Framed in white a point wide, on whole device pixels outside it.
    const double dpr = devicePixelRatioF();
    const double frame = std::max(1.0, std::round(dpr)) / dpr;
    QPainterPath ring;
    ring.addRect(selection.adjusted(-frame, -frame, frame, frame));
    ring.addRect(selection);
    painter.fillPath(ring, Qt::white);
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
