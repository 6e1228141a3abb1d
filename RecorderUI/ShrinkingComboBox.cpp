#include "ShrinkingComboBox.h"

#include <QStyleOptionComboBox>
#include <algorithm>

namespace orlentis {

ShrinkingComboBox::ShrinkingComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // Qt's default measures the entries once, when the picker is first
    // shown: one that came later would keep the width of those before it.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

QSize ShrinkingComboBox::minimumSizeHint() const
{
    QSize size = QComboBox::minimumSizeHint();
    const QFontMetrics metrics(font());
    // Room for a few characters, the arrow and the frame.
    const int narrow = metrics.horizontalAdvance(QStringLiteral("None…")) + metrics.height() * 2 + 8;
    size.setWidth(std::min(size.width(), narrow));
    return size;
}

QString ShrinkingComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return option.currentText;
}

void ShrinkingComboBox::initStyleOption(QStyleOptionComboBox* option) const
{
    QComboBox::initStyleOption(option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this);
    int room = field.width() - 2;
    if (!option->currentIcon.isNull())
        room -= option->iconSize.width() + 4;
    option->currentText = fontMetrics().elidedText(option->currentText, Qt::ElideRight, std::max(0, room));
}

} // namespace orlentis
