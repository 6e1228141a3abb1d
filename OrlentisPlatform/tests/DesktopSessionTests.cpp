// Which desktop this is, and how a shortcut is named to the desktop portal.
#include "OrlentisPlatform/DesktopSession.h"

#include "PortalShortcuts.h"

#include <gtest/gtest.h>

using namespace orlentis;

TEST(DesktopSession, WaylandFromTheSessionTypeOrFromQtOnAWaylandDisplay)
{
    struct Case {
        const char* sessionType;
        bool waylandDisplay;
        const char* platform;
        bool wayland;
    };
    const Case cases[] = {
        {"wayland", false, "xcb", true}, // an X client of a Wayland session (XWayland) too
        {"Wayland", false, "", true},
        {"x11", false, "xcb", false},
        {"", true, "wayland", true},
        {"", true, "wayland-egl", true},
        {"", true, "xcb", false}, // Qt on XWayland of a nested session
        {"", false, "offscreen", false},
        {"tty", true, "offscreen", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopSession::isWayland(QString::fromLatin1(c.sessionType), c.waylandDisplay, QString::fromLatin1(c.platform)),
            c.wayland)
            << c.sessionType << " " << c.waylandDisplay << " " << c.platform;
    }
}

TEST(DesktopSession, TilingDesktopsDoNotMinimiseWindows)
{
    struct Case {
        const char* currentDesktop;
        bool minimises;
        bool tilingSocket = false; // SWAYSOCK or the like is set
    };
    const Case cases[] = {
        // sway or i3 started from a console names no desktop, only its socket.
        {"", false, true},
        {"sway", false},
        {"SWAY", false},
        {"wlroots:sway", false},
        {"i3", false},
        {"Hyprland", false},
        {"GNOME", true},
        {"ubuntu:GNOME", true},
        {"KDE", true},
        {"XFCE", true},
        {"", true}, // unknown: most desktops do
        {"swayfx-like", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopSession::minimisesWindows(QString::fromLatin1(c.currentDesktop), c.tilingSocket), c.minimises)
            << c.currentDesktop << c.tilingSocket;
}

TEST(PortalShortcuts, TriggersInThePortalsNotation)
{
    EXPECT_EQ(PortalShortcuts::trigger(GlobalHotKey::recorderShortcut()), "SHIFT+LOGO+2");
    const GlobalHotKey::Shortcut all(123, GlobalHotKey::control | GlobalHotKey::option | GlobalHotKey::shift | GlobalHotKey::command,
        QStringLiteral("Ctrl+Alt+Shift+Super+Left"));
    EXPECT_EQ(PortalShortcuts::trigger(all), "CTRL+ALT+SHIFT+LOGO+left");
}
