// What fills each screen while an area is being chosen: the screen dimmed
// with a hint, and the rectangle being dragged shown undimmed with a white
// frame and its size in the screen's pixels. Coordinates are the view's own
// (origin top-left, y downwards), which are the screen's points; the
// selection follows the drag on whole pixels, so that what shows undimmed is
// what is recorded. From the keyboard, the first arrow press places an area
// in the middle of the screen; arrows move it and Shift+arrows resize it,
// Return takes it as a release of the mouse would, Escape cancels. A screen
// reader hears the view's title, the hint and the selection's size.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace orlentis {

class AreaSelectionView : public QWidget {
    Q_OBJECT

public:
    // Selections narrower or lower than this are dropped on release.
    static constexpr double minimumSide = 16;
    // How far an arrow press moves or resizes the selection, in points.
    static constexpr double keyStep = 10;

    // The title of the windows the area is chosen in.
    static QString title();
    // What the view says it takes: the hint, then its keys.
    static QString hint();
    static QString keysHint();

    explicit AreaSelectionView(QWidget* parent = nullptr);

    // Called with the selection when a large enough drag ends, or when
    // Return is pressed with one.
    std::function<void(const QRectF&)> onFinish;
    // Called when Escape is pressed.
    std::function<void()> onCancel;
    // Called when a mouse button goes down (the view's window takes the keyboard).
    std::function<void()> onPress;

    // What the screen showed before the overlay covered it, drawn beneath
    // the dimming where windows cannot be translucent.
    void setBackdrop(const QImage& image);

    // The pixels a point of the view stands for, in which the selection is
    // made (whole pixels, even sizes, as AreaSelector::draggedRect): by
    // default those of the screen the view is on.
    double pixelRatio() const;
    void setPixelRatio(double pixelRatio) { m_pixelRatio = pixelRatio; }

    const std::optional<QPointF>& start() const { return m_start; }
    const std::optional<QRectF>& selection() const { return m_selection; }
    // The size label of the selection shown, in the screen's pixels.
    std::optional<QString> sizeLabel() const;

    // The size label's text, also the recorder page's, of a selection in
    // the screen's pixels ("300 × 150 px"): the label shows the drag's
    // selection (AreaSelector::finishedRect at the view's pixel ratio).
    static QString sizeText(const QRectF& selection);
    // The vertical centre of the size label: 18 points below the selection,
    // but never closer than 14 points to the bottom of a view `height` high.
    static double sizeLabelCentreY(const QRectF& selection, double height);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLabel(class QPainter& painter, const QString& text, const QPointF& centre) const;
    // The selection between two corners, on whole pixels inside the view.
    void select(const QPointF& from, const QPointF& to);
    // An arrow key's step: moves the selection, or resizes it from its
    // bottom-right corner; the first press places it.
    void step(QPointF by, bool resize);
    void finishSelection();
    void describe();

    std::optional<QPointF> m_start;
    std::optional<QRectF> m_selection;
    std::optional<double> m_pixelRatio;
    QImage m_backdrop;
};

} // namespace orlentis
