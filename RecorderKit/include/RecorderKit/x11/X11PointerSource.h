// The pointer as the X server shows it: XQueryPointer, XFixes cursor images
// and XInput2 raw button events, which name the physical button: they are
// read through the pointer's button mapping, so a left-handed mouse's main
// button is still the left one.
#pragma once

#include "RecorderKit/PointerSource.h"
#include "RecorderKit/x11/X11Desktop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace orlentis {

class X11PointerSource : public PointerSource {
public:
    // `window`: the recorded window, followed from now until it is gone.
    // Throws X11Error without an X server.
    explicit X11PointerSource(std::optional<uint32_t> window = std::nullopt);
    ~X11PointerSource() override;

    std::optional<QPointF> location() override;
    std::optional<CursorImage> cursor() override;
    std::optional<QRectF> windowFrame() override;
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
    std::optional<uint32_t> m_window; // reset once the window is gone
    uint8_t m_xinputOpcode = 0;
    std::vector<uint8_t> m_buttonMap;
    bool m_hasXFixes = false;
    ButtonHandler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, bool>> m_pending;
    bool m_dispatchPosted = false;
};

} // namespace orlentis
