// A window drawn over everything on one screen for the recorder's overlays
// (the area selector, the countdown): frameless, above every other window,
// left alone by the window manager (no frame, no moving, on every desktop)
// and shown without taking the focus from the application in front.
#pragma once

#include <QWidget>

class QScreen;

namespace orlentis {

class OverlayPanel : public QWidget {
    Q_OBJECT

public:
    // `passesInput`: mouse clicks and keys go to the windows beneath.
    explicit OverlayPanel(bool passesInput = false, QWidget* parent = nullptr);

    // Covers `rect` (global coordinates) of `screen`.
    void place(QScreen* screen, const QRect& rect);
};

} // namespace orlentis
