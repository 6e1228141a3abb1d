/*
 * A frameless tool window that stays on top, takes no activation when shown and can let input pass
 * through.
 */
#include "RecorderUI/OverlayPanel.h"

#include <QScreen>
#include <QWindow>

#include "OrlentisPlatform/DesktopSession.h"

namespace orlentis {

OverlayPanel::OverlayPanel(bool passesInput, QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | (passesInput ? Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus : Qt::WindowFlags()))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Translucency needs a compositor to blend the window; without one it stays opaque.
    if (DesktopSession::hasCompositor()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

void OverlayPanel::place(QScreen* screen, const QRect& rect)
{
    if (screen) {
        // windowHandle() is null until the native window exists, so create() must come before it.
        create();
        if (QWindow* window = windowHandle())
            window->setScreen(screen);
    }
    setGeometry(rect);
}

} // namespace orlentis
