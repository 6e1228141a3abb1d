/*
 * Draws rounded cards and a share bar, and builds the volume card, the message note and a
 * self-shortening label on top of them. The card widgets paint only their background through
 * paintCard; their child widgets draw the content over it. VolumeBar turns a VolumeSpace into a
 * fraction and texts once, in its constructor, so new figures need a new widget. ElidedLabel keeps
 * the full text apart from the shown text and shortens it anew on each resize.
 */
#include "DiskViews.h"

#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/NumberText.h"
#include "OrlentisUI/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace orlentis {

void paintCard(QWidget* widget, const QColor& fill, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased edge inside the widget, where it is not cut off.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill);
}

QColor cardFill(const QWidget* widget)
{
    const QColor window = widget->palette().color(QPalette::Window);
    // Lightness runs from 0 to 255. A light window gets a slightly darker card and a dark one a
    // clearly lighter card, so the card stands out in both themes.
    return window.lightness() > 128 ? window.darker(106) : window.lighter(130);
}

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    // Plain label text is drawn in the WindowText role, so the dimmer placeholder colour is copied
    // there; it comes from the palette and follows the theme in use at that moment.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

// MARK: SizeBar

SizeBar::SizeBar(double fraction, int height, QWidget* parent)
    : QWidget(parent)
    , m_fraction(fraction)
    , m_height(height)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Used space"));
    setAccessibleDescription(accessibilityText(fraction));
}

double SizeBar::clamped(double fraction)
{
    // Written as a negated comparison because every comparison with NaN is false: "fraction <= 0"
    // would let NaN through to the width calculation.
    if (!(fraction > 0))
        return 0; // also for NaN
    return std::min(fraction, 1.0);
}

QString SizeBar::accessibilityText(double fraction)
{
    // For example 0.125 gives 12.5, read as "13 percent", and 1.2 gives "120 percent", while the
    // painted bar stops at its full width.
    return wholeText(static_cast<qint64>(std::round(fraction * 100))) + QStringLiteral(" percent");
}

QSize SizeBar::sizeHint() const
{
    return QSize(200, m_height);
}

void SizeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // A bar 200 wide with a fraction of 0.25 is filled for 50. At 0 only the track is drawn.
    const qreal fill = width() * clamped(m_fraction);
    if (fill > 0) {
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
    }
}

// MARK: VolumeBar

double VolumeBar::usedFraction(const VolumeSpace& space)
{
    // Purgeable space counts as available, not as used: a total of 1000 with 450 available gives
    // 550 / 1000 = 0.55. More available than the total gives 0.
    const qint64 used = std::max<qint64>(0, space.total - space.available);
    const double total = space.total < 2 ? 1.0 : static_cast<double>(space.total);
    return static_cast<double>(used) / total;
}

QString VolumeBar::capacityText(const VolumeSpace& space)
{
    return formatByteCount(space.available) + QStringLiteral(" available of ") + formatByteCount(space.total);
}

QString VolumeBar::purgeableText(const VolumeSpace& space)
{
    // With 450 available and 300 free, 150 is purgeable. An empty text makes the constructor leave
    // the line out.
    const qint64 purgeable = space.available - space.free;
    if (purgeable <= 0)
        return {};
    return QStringLiteral("Includes ") + formatByteCount(purgeable)
        + QStringLiteral(" of purgeable data the system frees when it needs the space.");
}

VolumeBar::VolumeBar(const VolumeSpace& space, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon("internaldrive").pixmap(18, 18));
    auto* name = new QLabel(space.name, this);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    // Volume names come from outside the program; without this, a name that looks like markup
    // would be rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    auto* capacity = new QLabel(capacityText(space), this);
    capacity->setObjectName("capacity");
    row->addWidget(icon);
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(capacity);
    column->addLayout(row);
    column->addWidget(new SizeBar(usedFraction(space), 10, this));
    const QString purgeable = purgeableText(space);
    if (!purgeable.isEmpty())
        column->addWidget(secondaryLabel(purgeable, this));
}

void VolumeBar::paintEvent(QPaintEvent*)
{
    paintCard(this, cardFill(this));
}

// MARK: FullDiskAccessNote

FullDiskAccessNote::FullDiskAccessNote(const QString& message, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    auto* lock = new QLabel(this);
    lock->setPixmap(symbolIcon("lock.fill", QColor(230, 126, 0)).pixmap(16, 16));
    auto* text = new QLabel(message, this);
    text->setObjectName("message");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    row->addWidget(lock);
    row->addWidget(text, 1);
}

void FullDiskAccessNote::setMessage(const QString& message)
{
    // Finds the label by the object name given in the constructor, so the two names must change
    // together.
    findChild<QLabel*>("message")->setText(message);
}

void FullDiskAccessNote::paintEvent(QPaintEvent*)
{
    QColor orange(255, 149, 0);
    orange.setAlphaF(0.1);
    paintCard(this, orange, 8);
}

// MARK: ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_full(text)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setToolTip(text);
    // Ignoring the text's own width lets a layout make the label narrower than its text;
    // minimumSizeHint then asks for just 40.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(text);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(40, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // Shortens from the full text, never from what is shown, so a label that grows wider gets its
    // text back.
    const QString shown = fontMetrics().elidedText(m_full, m_mode, width());
    // Setting text makes the layout look at the label again, so an unchanged result is not set
    // during a resize.
    if (shown != text())
        QLabel::setText(shown);
}

} // namespace orlentis
