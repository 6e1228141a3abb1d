// A picture the Wayland desktop shows above every window on one output, at a
// place of our choosing. A Wayland client cannot place its windows: the
// desktop opens them where it likes (where the focus is), so a countdown
// meant for the output about to be recorded could come up on another. On
// desktops with the layer shell the picture goes on the overlay layer of the
// chosen output instead, unseen by the window manager, translucent where the
// picture is.
//
// It shares the application's Wayland connection (Qt's) with its own event
// queue, read on a timer of the main thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <memory>

class QScreen;

namespace orlentis {

class OutputOverlay : public QObject {
    Q_OBJECT

public:
    // Covers `rect` (global points, on `screen`); with `takesKeyboard` the
    // desktop gives it the keyboard while it shows (for Escape). None where
    // the application does not draw on Wayland or the desktop has no layer
    // shell.
    static std::unique_ptr<OutputOverlay> create(QScreen* screen, const QRect& rect, bool takesKeyboard);
    // Whether create() can make one here (a Wayland client on a desktop
    // with the layer shell). Blocks for one round trip with the desktop.
    static bool isAvailable();
    ~OutputOverlay() override;

    // How many pixels a picture has per point (the output's scale).
    int scale() const;
    // Shows `picture` (of the rectangle's size times scale(), premultiplied
    // alpha; another size is scaled to it), in place of
    // what showed. A picture given while the desktop still holds both of
    // the overlay's buffers shows once one comes back.
    void show(const QImage& picture);

    struct Private;

signals:
    // Escape pressed while it had the keyboard.
    void escapePressed();

private:
    explicit OutputOverlay(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace orlentis
