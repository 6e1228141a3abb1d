// Windows and screens of an X11 desktop through EWMH and RandR: the window
// manager's way to other applications' windows on Linux.
#pragma once

#include "WindowsOps/AXWindow.h"

#include <QObject>
#include <memory>

namespace orlentis {

class X11WindowAccess : public QObject, public WindowAccess {
    Q_OBJECT
public:
    // Connects to `displayName` (empty: $DISPLAY); nullptr when no X server
    // answers. Without an EWMH window manager no window is found.
    static std::unique_ptr<X11WindowAccess> connect(const QString& displayName = {});
    ~X11WindowAccess() override;

    std::optional<AXWindow> focused(int32_t pid) override;
    std::optional<WindowRect> frame(const AXWindow& window) override;
    void setFrame(const AXWindow& window, const WindowRect& frame) override;
    std::vector<WindowRect> visibleFrames() override;
    std::optional<int32_t> frontmostProcess() override;
    void setActivationHandler(std::function<void(int32_t pid)> handler) override;
    void beep() override;

    // How long setFrame waits at most for the window manager to apply a frame.
    void setSettleTimeout(int ms) { m_settleTimeoutMs = ms; }

private:
    struct Connection;
    explicit X11WindowAccess(std::unique_ptr<Connection> connection);
    void readEvents();

    std::unique_ptr<Connection> m_x;
    std::function<void(int32_t)> m_onActivation;
    int m_settleTimeoutMs = 2000;
};

} // namespace orlentis
