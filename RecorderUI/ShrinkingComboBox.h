// A picker as wide as its longest entry when there is room, and narrower,
// its text shortened at the end, when there is not: a long device name never
// makes the panel wider than its column. Its width follows its entries as
// they change (a microphone plugged in while the page is open).
#pragma once

#include <QComboBox>

class QStyleOptionComboBox;

namespace orlentis {

class ShrinkingComboBox : public QComboBox {
public:
    explicit ShrinkingComboBox(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The current entry's text as the picker shows it at its width now.
    QString shownText() const;

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
};

} // namespace orlentis
