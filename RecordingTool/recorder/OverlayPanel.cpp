#include "recorder/OverlayPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <dlfcn.h>
#include <qpa/qplatformnativeinterface.h>

#include "OrlentisPlatform/X11Connection.h"

namespace orlentis {

OverlayPanel::OverlayPanel(bool passesInput, QWidget* parent)
    : QWidget(parent,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
              | (passesInput ? Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus : Qt::WindowFlags()))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (hasCompositor()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

void OverlayPanel::place(QScreen* screen, const QRect& rect)
{
    if (screen) {
        create();
        if (QWindow* window = windowHandle())
            window->setScreen(screen);
    }
    setGeometry(rect);
}

bool OverlayPanel::isWaylandClient()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void OverlayPanel::waitForDesktop()
{
    if (!isWaylandClient())
        return;
    // Qt's sync() does nothing on Wayland. The round trip is libwayland's,
    // on Qt's connection; the library is there (Qt's Wayland plugin loaded
    // it), so it is looked up rather than linked.
    auto* display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(QByteArrayLiteral("wl_display"));
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!display || !library)
        return;
    using RoundTrip = int (*)(void*);
    if (auto roundTrip = reinterpret_cast<RoundTrip>(::dlsym(library, "wl_display_roundtrip")))
        roundTrip(display);
    ::dlclose(library);
}

bool OverlayPanel::hasCompositor()
{
    // A Wayland desktop is its own compositor.
    if (isWaylandClient())
        return true;
    // A compositing manager owns the _NET_WM_CM_S<screen> selection (EWMH).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    try {
        const std::shared_ptr<X11Connection> x = X11Connection::open();
        const xcb_atom_t selection = x->atom("_NET_WM_CM_S0");
        X11Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x->get(), xcb_get_selection_owner(x->get(), selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    } catch (const std::exception&) {
        return false; // no X server: nothing composites
    }
}

} // namespace orlentis
