// Where the pointer event recorder reads the pointer from: its location, the
// cursor image the system shows, and presses of the mouse buttons. The X11
// source (x11/X11PointerSource.h) reads them from the X server, the Wayland
// one from the screen stream's metadata; tests put a scripted source in
// their place.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

struct CursorImage {
    // Changes whenever the system's cursor changes: an unchanged serial means
    // the same image, which is then not examined again.
    uint64_t serial = 0;
    int width = 0; // pixels
    int height = 0;
    int bytesPerRow = 0;
    QByteArray pixels; // premultiplied ARGB, 32 bits a pixel in host order
    double hotX = 0; // points from the top-left corner
    double hotY = 0;
    double pointWidth = 0; // the image's size in points
    double pointHeight = 0;
};

class PointerSource {
public:
    // 0 for the left button, 1 for the right.
    using ButtonHandler = std::function<void(int button, bool down)>;

    virtual ~PointerSource();
    // Global points, origin at the bottom-left of the primary display, y up.
    virtual std::optional<QPointF> location() = 0;
    virtual std::optional<CursorImage> cursor() = 0;
    // In a recording of one window whose pointer is read on the whole
    // desktop: where that window's picture lies now, in the points of
    // location() (the rectangle's origin is its bottom-left corner), so that
    // the pointer can be placed against it. Absent for other recordings, and
    // for good once the window is gone: a new window given the closed one's
    // id is not it.
    virtual std::optional<QRectF> windowFrame() { return std::nullopt; }
    // Button presses and releases of the left and right buttons, anywhere,
    // delivered on the main thread until stopButtons().
    virtual void startButtons(ButtonHandler handler) = 0;
    virtual void stopButtons() = 0;
};

// A pointer nobody may read: on Wayland other applications' pointer is out
// of a client's reach (the screen stream draws it into the picture instead).
class NoPointerSource : public PointerSource {
public:
    std::optional<QPointF> location() override { return std::nullopt; }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    void startButtons(ButtonHandler) override { }
    void stopButtons() override { }
};

} // namespace orlentis
