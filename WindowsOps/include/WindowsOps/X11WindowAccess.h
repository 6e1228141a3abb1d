// Windows and screens of an X11 desktop through EWMH and RandR: the window
// manager's way to other applications' windows on Linux.
#pragma once

#include "WindowsOps/AXWindow.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <set>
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
    void setFrame(const AXWindow& window, const WindowRect& frame, FrameApplied done) override;
    void setDestroyHandler(std::function<void(const AXWindow&)> handler) override;
    std::vector<WindowRect> visibleFrames() override;
    std::optional<int32_t> frontmostProcess() override;
    void setActivationHandler(std::function<void(int32_t pid)> handler) override;
    void beep() override;

    // How long a frame set by setFrame is waited for at most.
    void setSettleTimeout(int ms) { m_settleTimeoutMs = ms; }
    // Frames sent whose wait is not over yet.
    int pendingFrames() const { return int(m_pending.size()); }

private:
    struct Connection;
    struct Pending;
    explicit X11WindowAccess(std::unique_ptr<Connection> connection);
    void readEvents();
    void sendFrame(Pending& pending);
    void checkPending();
    void finish(uint32_t window, std::optional<WindowRect> frame);

    std::unique_ptr<Connection> m_x;
    std::function<void(int32_t)> m_onActivation;
    std::function<void(const AXWindow&)> m_onDestroy;
    int m_settleTimeoutMs = 2000;
    std::map<uint32_t, std::unique_ptr<Pending>> m_pending;
    std::set<uint32_t> m_watched;
    QTimer* m_pollTimer = nullptr;
};

} // namespace orlentis
