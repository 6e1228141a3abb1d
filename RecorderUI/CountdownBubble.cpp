/*
 * Paints the countdown's number and slides a new one in when the state changes. Each change
 * restarts an animation from 0 to 1, whose steps emit changed(); that repaints the widget and
 * tells an owner showing picture() to fetch a new one. m_previous keeps the outgoing number until
 * the slide has finished.
 */
#include "CountdownBubble.h"
#include "OrlentisCore/NumberText.h"

#include "RecorderUI/CountdownState.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace orlentis {

CountdownBubble::CountdownBubble(CountdownState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_previous(state.value())
    , m_transition(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A springy half second, settling without a bounce to speak of.
    m_transition->setDuration(500);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setEasingCurve(QEasingCurve::OutBack);
    connect(this, &CountdownBubble::changed, this, qOverload<>(&QWidget::update));
    connect(m_transition, &QVariantAnimation::valueChanged, this, &CountdownBubble::changed);
    connect(&m_state, &CountdownState::valueChanged, this, [this] {
        // Stopping first makes a number that arrives in mid-slide begin again from 0. stop() does
        // not emit finished(), so m_previous stays the last number that settled.
        m_transition->stop();
        m_transition->start();
    });
    connect(m_transition, &QVariantAnimation::finished, this, [this] { m_previous = m_state.value(); });
}

void CountdownBubble::setBackdrop(const QImage& image)
{
    m_backdrop = image;
    emit changed();
}

QImage CountdownBubble::picture(int scale)
{
    QImage picture(size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    // Leaves out the window background, so the corners stay transparent. At scale 2 the image is
    // 360 × 360 pixels, still painted in points.
    render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

void CountdownBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the old pixels; blending transparent over them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 36, 36);
    if (!m_backdrop.isNull()) {
        painter.save();
        painter.setClipPath(square);
        painter.drawImage(QRectF(rect()), m_backdrop);
        painter.restore();
    }
    painter.fillPath(square, QColor(0, 0, 0, int(0.6 * 255)));
    painter.setClipPath(square);

    QFont font = this->font();
    font.setPixelSize(96);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    // With no slide running the number rests at its final place.
    const double progress = m_transition->state() == QAbstractAnimation::Running
        ? m_transition->currentValue().toDouble()
        : 1.0;
    const double travel = side * 0.5;
    // The old number leaves downwards while the new one comes from above.
    if (progress < 1.0 && m_previous != m_state.value()) {
        // At 0.25 the old number is 22.5 points down at opacity 0.75, the new one 67.5 points up
        // at 0.25.
        painter.setOpacity(std::max(0.0, 1.0 - progress));
        painter.setPen(Qt::white);
        painter.drawText(QRectF(rect()).translated(0, progress * travel), Qt::AlignCenter, wholeText(m_previous));
    }
    // The easing runs past 1 before it settles, so the opacity is capped while the position is
    // not: at 1.1 the number sits 9 points below the centre.
    painter.setOpacity(std::min(1.0, progress));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(rect()).translated(0, -(1.0 - progress) * travel), Qt::AlignCenter,
        wholeText(m_state.value()));
}

} // namespace orlentis
