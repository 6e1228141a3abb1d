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
    // How it looks now, at `scale` pixels per point: for a bubble shown
    // other than as a window of its own.
    QImage picture(int scale);

signals:
    // Its look changed (a new number, a step of the slide).
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CountdownState& m_state;
    int m_previous = 0;
    QImage m_backdrop;
    QVariantAnimation* m_transition;
};

} // namespace orlentis
