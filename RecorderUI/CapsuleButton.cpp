/*
 * Paints a push button as a tinted capsule with an optional dot, symbol and trailing text.
 * contentWidth() adds up the parts for both sizeHint() and the centring in paintEvent(), so the
 * steps by which painting moves along must match its sums. Setters that change the width also call
 * updateGeometry(), whereas a new tint only repaints.
 */
#include "CapsuleButton.h"

#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace orlentis {
namespace {

constexpr int horizontalPadding = 28;
constexpr int verticalPadding = 12;
constexpr int gap = 8;
// Total for both sides of each axis, not per side.
constexpr int shadowRoom = 12;

} // namespace

CapsuleButton::CapsuleButton(QWidget* parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void CapsuleButton::setLeadingDot(bool dot)
{
    m_dot = dot;
    updateGeometry();
    update();
}

void CapsuleButton::setSymbol(const QString& symbolName)
{
    m_symbol = symbolName;
    updateGeometry();
    update();
}

void CapsuleButton::setTrailingText(const QString& text)
{
    m_trailing = text;
    updateGeometry();
    update();
}

void CapsuleButton::setPauseLook(bool paused)
{
    // Changes the look only; pausing itself is up to whoever handles the click.
    setText(paused ? tr("Resume") : tr("Pause"));
    setSymbol(paused ? QStringLiteral("record.circle") : QStringLiteral("pause.fill"));
    setTint(paused ? recordTint() : secondaryTint());
}

void CapsuleButton::setMinimumCapsuleWidth(int width)
{
    m_minimumWidth = width;
    updateGeometry();
}

double CapsuleButton::fillOpacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.4;
    return pressed ? 0.8 : 1.0;
}

QFont CapsuleButton::labelFont() const
{
    QFont font = this->font();
    // pointSizeF() is -1 for a font sized in pixels; the base of 10 then gives a label of 13
    // points.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * 1.3);
    font.setWeight(QFont::DemiBold);
    return font;
}

int CapsuleButton::contentWidth() const
{
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text());
    // The symbol is a square as high as a line of text; paintEvent() uses the same measure.
    const int icon = metrics.height();
    if (m_dot)
        width += 10 + gap;
    if (!m_symbol.isEmpty())
        width += icon + gap;
    if (!m_trailing.isEmpty())
        width += gap + metrics.horizontalAdvance(m_trailing);
    return width;
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // Text 60 wide with a dot and a trailing text of 40 needs 60 + 18 + 48 = 126, or 182 with
    // padding and 194 with the shadow's room. The minimum applies to the capsule before that room
    // is added.
    const int width = std::max(m_minimumWidth, contentWidth() + 2 * horizontalPadding);
    return QSize(width + shadowRoom, metrics.height() + 2 * verticalPadding + shadowRoom);
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule sits 3 points above the middle, leaving 3 points free above and 9 below, where
    // the shadow falls.
    const QRectF capsule = QRectF(rect()).adjusted(shadowRoom / 2.0, shadowRoom / 2.0 - 3, -shadowRoom / 2.0,
        -shadowRoom / 2.0 - 3);
    const double radius = capsule.height() / 2;
    // The shadow: the tint at 0.3, blurred over about 8 points, 3 points down.
    for (int i = 4; i >= 1; --i) {
        QPainterPath halo;
        halo.addRoundedRect(capsule.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
        QColor shade = m_tint;
        // Each of the four layers carries a quarter of the 0.3. They add up to about 0.27 where
        // all overlap and thin out towards the edge.
        shade.setAlphaF(0.3 / 4 * (isEnabled() ? 1.0 : 0.4));
        painter.fillPath(halo, shade);
    }
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor fill = m_tint;
    fill.setAlphaF(fillOpacity(isEnabled(), isDown()));
    painter.fillPath(path, fill);

    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    double x = capsule.center().x() - contentWidth() / 2.0;
    const double mid = capsule.center().y();
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, mid - 5, 10, 10));
        x += 10 + gap;
    }
    if (!m_symbol.isEmpty()) {
        const int side = metrics.height();
        symbolIcon(m_symbol, Qt::white).paint(&painter, QRect(int(x), int(mid - side / 2.0), side, side));
        x += side + gap;
    }
    painter.setPen(Qt::white);
    // The spare point keeps a rounded width from cutting the last letter; it is left out of the
    // advance below so that the sum still matches contentWidth().
    const QRectF textRect(x, capsule.top(), metrics.horizontalAdvance(text()) + 1, capsule.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!m_trailing.isEmpty()) {
        x += metrics.horizontalAdvance(text()) + gap;
        painter.setOpacity(0.7);
        painter.drawText(QRectF(x, capsule.top(), metrics.horizontalAdvance(m_trailing) + 1, capsule.height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_trailing);
    }
    // The focus ring would otherwise be drawn at the trailing text's 0.7.
    painter.setOpacity(1);
    paintFocusRing(painter, this, capsule.adjusted(-3, -3, 3, 3), radius + 3);
}

} // namespace orlentis
