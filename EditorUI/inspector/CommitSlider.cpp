// The inspector's slider that commits once per gesture.
#include "inspector/CommitSlider.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/SliderValue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <cmath>

namespace orlentis {

namespace {
// The slider is continuous for people; this many positions span the range.
constexpr int positions = 1000;
} // namespace

// A slider that says where it draws its knob for a position.
class CommitSlider::KnobSlider : public QSlider {
public:
    using QSlider::QSlider;

    // The knob's left edge, in pixels, at `position`.
    int knobPixel(int position) const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.sliderPosition = position;
        option.sliderValue = position;
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).x();
    }
};

CommitSlider::CommitSlider(const QString& title, ClosedRange range, Format format, QWidget* parent)
    : QWidget(parent)
    , m_range(range)
    , m_format(std::move(format))
    , m_valueLabel(new QLabel(this))
    , m_slider(new KnobSlider(Qt::Horizontal, this))
    , m_value(range.lower)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, this));
    row->addStretch(1);
    useSecondaryStyle(m_valueLabel);
    row->addWidget(m_valueLabel);
    column->addLayout(row);
    m_slider->setRange(0, positions);
    m_slider->setPageStep(positions / 10);
    m_slider->setSingleStep(positions / 100);
    m_slider->setAccessibleName(title);
    reportShownValue(m_slider, [this](int position) {
        // The knob's own position shows the draft or the value, as the text does.
        const double value = position == m_slider->value() ? shown() : valueAt(position);
        return text(value);
    });
    column->addWidget(m_slider);

    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_editing = true; });
    connect(m_slider, &QSlider::valueChanged, this, &CommitSlider::sliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, &CommitSlider::editingEnded);
    showShown();
}

void CommitSlider::setValue(double value)
{
    m_value = value;
    if (!m_editing) {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(position(value));
    }
    showShown();
}

QSlider* CommitSlider::slider() const
{
    return m_slider;
}

QString CommitSlider::valueText() const
{
    return text(shown());
}

QString CommitSlider::text(double value) const
{
    return m_format ? m_format(value) : shortDecimalText(value, 2);
}

void CommitSlider::sliderMoved(int position)
{
    const double x = valueAt(position);
    if (m_editing) {
        m_draft = x;
        showShown();
    } else {
        emit commit(x);
    }
}

void CommitSlider::editingEnded()
{
    m_editing = false;
    std::optional<double> draft = std::exchange(m_draft, std::nullopt);
    if (draft)
        emit commit(*draft);
    // The caller's commit has set the new value by now, or left the old one.
    setValue(m_value);
}

void CommitSlider::showShown()
{
    m_valueLabel->setText(valueText());
}

int CommitSlider::position(double value) const
{
    const double span = m_range.upper - m_range.lower;
    if (!(span > 0))
        return 0;
    return int(std::lround(std::clamp((value - m_range.lower) / span, 0.0, 1.0) * positions));
}

double CommitSlider::valueAt(int position) const
{
    // The knob back on the committed value's position gives that value
    // exactly, so a drag that ends where it began changes nothing. A dragged
    // knob moves by whole pixels, each of them several positions wide, and
    // the pixel it was pressed on maps back to any of them: while dragging,
    // every position drawn on the committed value's pixel counts as it.
    const int committed = this->position(m_value);
    if (position == committed || (m_editing && m_slider->knobPixel(position) == m_slider->knobPixel(committed)))
        return std::clamp(m_value, m_range.lower, m_range.upper);
    return m_range.lower + (m_range.upper - m_range.lower) * double(position) / positions;
}

} // namespace orlentis
