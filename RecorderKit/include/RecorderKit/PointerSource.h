// Where the pointer event recorder reads the pointer from: its location, the
// cursor image the system shows, and presses of the mouse buttons. The X11
// source reads them from the X server (XQueryPointer, XFixes cursor images,
// XInput2 raw button events, which name the physical button: they are read
// through the pointer's button mapping, so a left-handed mouse's main
// button is still the left one); tests put a scripted source in its place.
#pragma once

#include "RecorderKit/X11Desktop.h"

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

// A pointer nobody may read: on Wayland other applications' pointer is out
// of a client's reach (the screen stream draws it into the picture instead).
class NoPointerSource : public PointerSource {
public:
    std::optional<QPointF> location() override { return std::nullopt; }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    void startButtons(ButtonHandler) override { }
    void stopButtons() override { }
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

    // The button a raw (physical) button means under the pointer mapping
    // `map` (logical button of physical button i + 1 at index i): 0 for the
    // left button, 1 for the right one, none for the others.
    static std::optional<int> logicalButton(int physical, const std::vector<uint8_t>& map);

private:
    void readButtonMapping();
    void drainEvents();
    void dispatch();
    std::shared_ptr<X11Connection> m_connection;
    double m_primaryHeight = 0;
    uint8_t m_xinputOpcode = 0;
    std::vector<uint8_t> m_buttonMap;
    bool m_hasXFixes = false;
    ButtonHandler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, bool>> m_pending;
    bool m_dispatchPosted = false;
};

} // namespace orlentis
