/*
 * Turns mouse drags and arrow presses into one optional rectangle, m_selection, and paints the
 * overlay from it. Both ways of choosing pass through select(), which puts the corners on whole
 * pixels, and end in finishSelection(), which hands the rectangle to onFinish or drops it.
 * Whatever changes m_selection then calls describe() and update(), so that the accessible
 * description and the picture keep up with it. The callbacks may be left unset: each is tested
 * before it is called.
 */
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
    // Moves then arrive only while a button is held. mouseMoveEvent relies on this: m_start
    // outlives the release, so with tracking on, the pointer would go on changing a finished
    // selection.
    setMouseTracking(false);
    setAccessibleName(title());
    describe();
}

QString AreaSelectionView::title()
{
    return tr("Select the Area to Record");
}

QString AreaSelectionView::hint()
{
    return tr("Drag to select an area · Esc to cancel");
}

QString AreaSelectionView::keysHint()
{
    return tr("Arrow keys place and move it · Shift+arrows resize it · Return records it");
}

// Reads m_selection through sizeLabel(), so it must run after the selection has changed, not
// before.
void AreaSelectionView::describe()
{
    const std::optional<QString> size = sizeLabel();
    setAccessibleDescription((size ? *size : hint()) + QStringLiteral(" · ") + keysHint());
}

void AreaSelectionView::setBackdrop(const QImage& image)
{
    m_backdrop = image;
    update();
}

double AreaSelectionView::pixelRatio() const
{
    // The screen's ratio is asked for on each call, so it follows the view to another screen
    // unless setPixelRatio has fixed one.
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
    // In a view 1080 high, a selection ending at 1000 has its label at 1018; one ending at 1075
    // has it at 1066, over the selection itself, rather than off the screen.
    return std::min(selection.bottom() + 18, height - 14);
}

void AreaSelectionView::mousePressEvent(QMouseEvent* event)
{
    if (onPress)
        onPress();
    m_start = event->position();
    // The old selection goes at once, so a click without a drag leaves none and the hint returns.
    m_selection.reset();
    describe();
    update();
}

void AreaSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_start)
        return;
    select(*m_start, event->position());
}

void AreaSelectionView::select(const QPointF& from, const QPointF& to)
{
    // On whole pixels, never leaving its screen.
    const double ratio = pixelRatio();
    // draggedRect answers in pixels, which are divided back into points. At a ratio of 2, left 101
    // and width 200 give 50.5 to 150.5. The far edge is left plus width because QRect::right() is
    // one pixel short of it.
    const QRect pixels = AreaSelector::draggedRect(from, to, QSizeF(size()), ratio);
    m_selection = QRectF(QPointF(pixels.left() / ratio, pixels.top() / ratio),
        QPointF((pixels.left() + pixels.width()) / ratio, (pixels.top() + pixels.height()) / ratio));
    describe();
    update();
}

void AreaSelectionView::mouseReleaseEvent(QMouseEvent*)
{
    finishSelection();
}

void AreaSelectionView::finishSelection()
{
    // Measured in points, not pixels: 16 by 16 is accepted, 40 by 15 is dropped. An accepted
    // selection is kept, so it stays on show after onFinish.
    if (m_selection && m_selection->width() >= minimumSide && m_selection->height() >= minimumSide) {
        if (onFinish)
            onFinish(*m_selection);
        return;
    }
    // Too small: the hint shows again and a new drag can begin.
    m_selection.reset();
    describe();
    update();
}

void AreaSelectionView::step(QPointF by, bool resize)
{
    const QSizeF bounds(size());
    // The first press only places the area, whatever its direction and with or without Shift. A
    // view of 1920 by 1080 gets 960 by 540 at (480, 270).
    if (!m_selection) {
        // Half the screen in its middle, to move and resize from there.
        const QPointF corner(bounds.width() / 4, bounds.height() / 4);
        select(corner, corner + QPointF(bounds.width() / 2, bounds.height() / 2));
        return;
    }
    // Within [low, high], or at low where they cross.
    const auto within = [](double value, double low, double high) { return std::max(low, std::min(value, high)); };
    const QRectF now = *m_selection;
    if (resize) {
        // The top-left corner stays put. With left at 100 and right at 120, a step of -10 asks for
        // 110 but is held at 116, so the keys can't shrink the area below what finishSelection
        // accepts.
        const QPointF corner(within(now.right() + by.x(), now.left() + minimumSide, bounds.width()),
            within(now.bottom() + by.y(), now.top() + minimumSide, bounds.height()));
        select(now.topLeft(), corner);
        return;
    }
    // Kept whole: it stops at the screen's edges.
    const QPointF moved(within(by.x(), -now.left(), bounds.width() - now.right()),
        within(by.y(), -now.top(), bounds.height() - now.bottom()));
    // Both corners move by the same clamped step, which keeps the size: with the right edge at
    // 1915 in a view 1920 wide, a step of 10 becomes 5.
    select(now.topLeft() + moved, now.bottomRight() + moved);
}

void AreaSelectionView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a selection Return does nothing, but is still used up here.
        if (m_selection)
            finishSelection();
        return;
    case Qt::Key_Left:
        step({-keyStep, 0}, shift);
        return;
    case Qt::Key_Right:
        step({keyStep, 0}, shift);
        return;
    case Qt::Key_Up:
        step({0, -keyStep}, shift);
        return;
    case Qt::Key_Down:
        step({0, keyStep}, shift);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void AreaSelectionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    // Source replaces what is there, alpha included; drawing transparent with SourceOver would
    // change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_backdrop.isNull())
        painter.fillRect(bounds, Qt::transparent);
    else
        painter.drawImage(bounds, m_backdrop);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(bounds, QColor(0, 0, 0, int(0.35 * 255)));

    if (!m_selection) {
        drawLabel(painter, hint(), bounds.center());
        drawLabel(painter, keysHint(), bounds.center() + QPointF(0, 36));
        return;
    }
    const QRectF& selection = *m_selection;
    // The selected part shows undimmed.
    if (m_backdrop.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(selection, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // Scales from the view's points to the backdrop's own pixels: with a backdrop 3840 wide in
        // a view 1920 wide, x 100 is read from 200. The floor of 1 avoids dividing by zero in an
        // empty view.
        const double sx = double(m_backdrop.width()) / std::max(1.0, bounds.width());
        const double sy = double(m_backdrop.height()) / std::max(1.0, bounds.height());
        painter.drawImage(selection, m_backdrop,
            QRectF(selection.x() * sx, selection.y() * sy, selection.width() * sx, selection.height() * sy));
    }
    // Framed in white a point wide, on whole device pixels outside it.
    const double dpr = devicePixelRatioF();
    // At a ratio of 1.5 this is 2 device pixels, or about 1.33 points.
    const double frame = std::max(1.0, std::round(dpr)) / dpr;
    // Two nested rectangles under the path's default odd-even fill paint only the band between
    // them, leaving the selection uncovered.
    QPainterPath ring;
    ring.addRect(selection.adjusted(-frame, -frame, frame, frame));
    ring.addRect(selection);
    painter.fillPath(ring, Qt::white);
    // Drawn last, since drawLabel leaves antialiasing switched on in the painter and the frame is
    // meant to have hard edges.
    drawLabel(painter, sizeLabel().value_or(QString()),
        QPointF(selection.center().x(), sizeLabelCentreY(selection, bounds.height())));
}

void AreaSelectionView::drawLabel(QPainter& painter, const QString& text, const QPointF& centre) const
{
    QFont font = this->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::SansSerif);
    // Measured with the same font that is set on the painter below; otherwise the pill would not
    // fit its text.
    const QFontMetricsF metrics(font);
    const QSizeF t(metrics.horizontalAdvance(text), metrics.height());
    // Centred on the point given, with 8 points of room at each side and 4 above and below: text
    // of 100 by 16 gets a pill of 116 by 24.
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
