// The countdown's bubble: the current number, large and white, on a dark
// rounded square of 180 × 180 points; a new number slides in from above.
#pragma once

#include <QImage>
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

    // What lies beneath the bubble, drawn under it where windows cannot be translucent.
    void setBackdrop(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CountdownState& m_state;
    int m_previous = 0;
    QImage m_backdrop;
    QVariantAnimation* m_transition;
};

} // namespace orlentis
