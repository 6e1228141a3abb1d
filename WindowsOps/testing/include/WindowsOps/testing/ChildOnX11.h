// Running a test of the offscreen test process again in a child process on
// the xcb platform, against an X server of its own with a window manager:
// what such a test draws or types can neither disturb nor be disturbed by
// tests running beside it on the shared display.
#pragma once

#include <QSize>

namespace orlentis::testing {

// The private X server's screen, and a desktop panel along its top edge
// keeping `topPanel` pixels for itself (none when 0).
struct ChildScreen {
    QSize size {1920, 1080};
    int topPanel = 0;
};

// In the offscreen test process: starts a private X server, runs the current
// test in a child on it and reports the child's outcome; returns true. In the
// child itself (already on xcb) returns false: the test goes on there.
bool ranInChildOnX11(const ChildScreen& screen = {});

} // namespace orlentis::testing
