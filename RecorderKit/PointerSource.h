// Where the pointer event recorder reads the pointer from: its location, the
// cursor image the system shows, and presses of the mouse buttons. The X11
// source reads them from the X server (XQueryPointer, XFixes cursor images,
// XInput2 raw button events); tests put a scripted source in its place.
#pragma once

#include "RecorderKit/X11.h"

#include <QByteArray>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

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
    // Button presses and releases of the left and right buttons, anywhere,
    // delivered on the main thread until stopButtons().
    virtual void startButtons(ButtonHandler handler) = 0;
    virtual void stopButtons() = 0;
};

class X11PointerSource : public PointerSource {
public:
    // Throws X11Error without an X server.
    X11PointerSource();
    ~X11PointerSource() override;

    std::optional<QPointF> location() override;
    std::optional<CursorImage> cursor() override;
    void startButtons(ButtonHandler handler) override;
    void stopButtons() override;

private:
    void drainEvents();
    void dispatch();
    std::shared_ptr<XConnection> m_connection;
    double m_primaryHeight = 0;
    uint8_t m_xinputOpcode = 0;
    bool m_hasXFixes = false;
    ButtonHandler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, bool>> m_pending;
    bool m_dispatchPosted = false;
};

} // namespace orlentis
