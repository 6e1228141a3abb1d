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

    // Whether a compositing manager runs on the screen, so that translucent
    // windows show what lies beneath them.
    static bool hasCompositor();
    // Whether this application's windows are Wayland surfaces: the desktop
    // places them (a window of a fixed size floats in the middle of the
    // screen) and gives the keyboard to the newest.
    static bool isWaylandClient();
    // On Wayland, waits until the desktop has handled every request this
    // application made so far (one round trip): a window hidden before is
    // off the screen in every picture the desktop makes from then on.
    // Elsewhere it returns at once.
    static void waitForDesktop();
};

} // namespace orlentis
