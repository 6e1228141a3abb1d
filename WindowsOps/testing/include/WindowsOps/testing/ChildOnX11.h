// Running a test of the offscreen test process again in a child process on
// the xcb platform, against an X server of its own with a window manager:
// what such a test draws or types can neither disturb nor be disturbed by
// tests running beside it on the shared display.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace orlentis::testing {

// The private X server's screen, and a desktop panel along its top edge
// keeping `topPanel` pixels for itself (none when 0).
struct ChildScreen {
    QSize size {1920, 1080};
    int topPanel = 0;
    // X resources merged into the server's before the child starts
    // (`xrdb -merge`), such as "Xft.dpi: 192" for a desktop drawn at 2×.
    QByteArray resources;
    // The monitors, each the arguments of one `xrandr --setmonitor`
    // ("LEFT 1280/338x1080/286+0+0 screen"), set before the child starts.
    QList<QStringList> monitors;
    // QT_SCREEN_SCALE_FACTORS of the child ("LEFT=2;RIGHT=1"), when given.
    QString screenScaleFactors;
};

// In the offscreen test process: starts a private X server, runs the current
// test in a child on it and reports the child's outcome; returns true. In the
// child itself (already on xcb) returns false: the test goes on there.
bool ranInChildOnX11(const ChildScreen& screen = {});

} // namespace orlentis::testing
