// The countdown's bubble: the current number, large and white, on a dark
// rounded square of 180 × 180 points; a new number slides in from above.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace orlentis {

class CountdownState;

class CountdownBubble : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 180;

    explicit CountdownBubble(CountdownState& state, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(side, side); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CountdownState& m_state;
    int m_previous = 0;
    QVariantAnimation* m_transition;
};

} // namespace orlentis
