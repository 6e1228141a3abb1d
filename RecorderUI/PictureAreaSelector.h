// The area selector where no window may cover the screen and no picture of it
// may be taken by a client (Wayland): the picture of the display that the
// desktop shared, in a window of its own, on which the user drags the
// rectangle to record; Escape or closing the window cancels. The selection is
// in the picture's pixels, under the system dialog's display id. As the
// recorder shows it, the picture covers the screen it was taken of, so that
// the area is dragged where it lies on the screen.
#pragma once

#include "RecorderUI/AreaSelector.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <memory>
#include <optional>

class QWidget;

namespace orlentis {

class AreaSelectionView;

class PictureAreaSelector : public QObject, public AreaSelector {
    Q_OBJECT

public:
    // `room`: the largest size the picture is shown at (it is never enlarged).
    explicit PictureAreaSelector(QImage picture, QSize room = QSize(1280, 800));
    ~PictureAreaSelector() override;

    // Shows `picture` full screen on the primary screen, at that screen's size.
    static std::unique_ptr<PictureAreaSelector> coveringScreen(QImage picture);

    QFuture<std::optional<AreaSelection>> run() override;

    // The rectangle drawn on the shown picture, in the picture's pixels.
    QRectF pictureRect(const QRectF& drawn) const;
    // Answers: nothing when `drawn` is absent. Only the first call answers.
    void finish(const std::optional<QRectF>& drawn);

    QWidget* window() const { return m_window; }
    AreaSelectionView* view() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage m_picture;
    double m_scale = 1; // shown pixels per picture pixel
    bool m_coversScreen = false;
    QPointer<QWidget> m_window;
    AreaSelectionView* m_view = nullptr;
    std::optional<QPromise<std::optional<AreaSelection>>> m_promise;
};

} // namespace orlentis
