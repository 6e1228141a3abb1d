/*
 * Makes a slider tell assistive technology the value its text shows instead of its raw position.
 * reportShownValue hangs the text function on the slider as a child object and installs a factory;
 * the interface from that factory finds the child again at each query, turns the position into
 * text and reads the number back out of it. Setting a value goes the other way, as a fraction of
 * the shown range.
 */
#include "OrlentisUI/SliderValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLocale>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

// Held by the slider, so the text goes with it.
class ShownText : public QObject {
public:
    ShownText(SliderText text, QSlider* slider)
        : QObject(slider)
        , text(std::move(text))
    {
    }
    SliderText text;
};

ShownText* shownTextOf(QObject* object)
{
    auto* slider = qobject_cast<QSlider*>(object);
    return slider ? slider->findChild<ShownText*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

class ShownValueSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ShownValueSlider(QSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    static QAccessibleInterface* make(const QString&, QObject* object)
    {
        // Null leaves the object to the other factories, so sliders without a text keep their
        // usual interface.
        return shownTextOf(object) ? new ShownValueSlider(static_cast<QSlider*>(object)) : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The value interface is a second base at its own address, so the pointer is converted
        // before it becomes void*.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shown(slider()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return shownNumber(shown(slider()->value())); }
    QVariant minimumValue() const override { return shownNumber(shown(slider()->minimum())); }
    QVariant maximumValue() const override { return shownNumber(shown(slider()->maximum())); }
    QVariant minimumStepSize() const override { return 0; }

    void setCurrentValue(const QVariant& value) override
    {
        const double low = minimumValue().toDouble();
        const double high = maximumValue().toDouble();
        if (!(high > low))
            return;
        const double fraction = std::clamp((value.toDouble() - low) / (high - low), 0.0, 1.0);
        // With 0 to 2 shown over positions 0 to 200, a value of 0.5 is the fraction 0.25 and gives
        // position 50.
        slider()->setValue(slider()->minimum() + int(std::lround(fraction * (slider()->maximum() - slider()->minimum()))));
    }

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    QString shown(int position) const
    {
        const ShownText* text = shownTextOf(widget());
        return text && text->text ? text->text(position) : QString::number(position);
    }
};

} // namespace

void reportShownValue(QSlider* slider, SliderText text)
{
    static const bool installed = [] {
        QAccessible::installFactory(&ShownValueSlider::make);
        return true;
    }();
    Q_UNUSED(installed);
    delete shownTextOf(slider);
    new ShownText(std::move(text), slider);
    // An interface made for the slider before it had its text is made again.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(slider);
    if (made && !dynamic_cast<ShownValueSlider*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

double shownNumber(const QString& text)
{
    const QLocale locale;
    QString number;
    for (const QChar c : text) {
        // Units and group separators fall away: in an English locale "1,250 px" reads as 1250. A
        // minus sign counts only ahead of the number, and a text without digits gives 0.
        if (c.isDigit() || QString(c) == locale.decimalPoint() || (number.isEmpty() && QString(c) == locale.negativeSign()))
            number += c;
    }
    return locale.toDouble(number);
}

} // namespace orlentis
