// The inspector's segmented choice.
#include "inspector/InspectorSegments.h"

#include "inspector/InspectorForm.h"

#include "OrlentisUI/KeyboardFocus.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace orlentis {

namespace {

constexpr int segmentHeight = 26;
constexpr int trackInset = 2;
constexpr double smallestFontScale = 0.75;

// One segment: its label on one line, shrunk down to three quarters of the
// font before it is cut, over an accent-filled rounded rectangle when chosen.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
        setFixedHeight(segmentHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 16, segmentHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(box, 6, 6);
            painter.fillPath(path, palette().color(QPalette::Highlight));
        }
        const auto [font, shown] = fitted();
        painter.setFont(font);
        painter.setPen(isChecked() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        painter.drawText(textBox(), Qt::AlignCenter | Qt::TextSingleLine, shown);
        paintFocusRing(painter, this, box, 6);
    }

public:
    QRect textBox() const { return rect().adjusted(4, 0, -4, 0); }

    // The font the label is drawn in and the text drawn: the whole label,
    // shrunk down to three quarters of the font when it must, cut only when
    // even that is too wide.
    std::pair<QFont, QString> fitted() const
    {
        // Measured at each size tried: fonts come in steps, so the width
        // does not shrink in proportion to the size asked for.
        QFont font = this->font();
        const double width = textBox().width();
        for (double scale = 1; QFontMetricsF(font).horizontalAdvance(text()) > width && scale > smallestFontScale;) {
            scale = std::max(smallestFontScale, scale - 0.025);
            font.setPointSizeF(this->font().pointSizeF() * scale);
        }
        return {font, QFontMetricsF(font).elidedText(text(), Qt::ElideRight, width)};
    }
};

} // namespace

InspectorSegments::InspectorSegments(const QString& title, const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    setAccessibleName(title);
    m_row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    m_row->setSpacing(2);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLabels(labels);
}

void InspectorSegments::setLabels(const QStringList& labels)
{
    // Later: a segment's own click may be what changed the labels.
    discardLater(m_segments);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new SegmentButton(labels[i], this);
        button->setAccessibleName(labels[i]);
        m_row->addWidget(button, 1);
        m_segments << button;
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            // The click toggled the button itself; the marking follows the
            // caller's selection, not the click.
            setSelectedIndex(m_selected);
            emit clicked(i);
        });
    }
    placeInFocusOrder(this, QList<QWidget*>(m_segments.cbegin(), m_segments.cend()));
    if (m_selected >= m_segments.size())
        m_selected = -1;
    setSelectedIndex(m_selected);
}

QString InspectorSegments::shownLabel(int index) const
{
    const auto* segment = static_cast<const SegmentButton*>(m_segments.value(index));
    return segment ? segment->fitted().second : QString();
}

QStringList InspectorSegments::labels() const
{
    QStringList result;
    for (auto* segment : m_segments)
        result << segment->text();
    return result;
}

void InspectorSegments::setSelectedIndex(int index)
{
    m_selected = index >= 0 && index < m_segments.size() ? index : -1;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(i == m_selected);
}

void InspectorSegments::refresh()
{
    if (m_refresh)
        m_refresh();
}

QSize InspectorSegments::sizeHint() const
{
    int width = 2 * trackInset;
    for (auto* segment : m_segments)
        width += segment->sizeHint().width() + 2;
    return {width, segmentHeight + 2 * trackInset};
}

void InspectorSegments::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08);
    painter.fillPath(track, fill);
}

} // namespace orlentis
