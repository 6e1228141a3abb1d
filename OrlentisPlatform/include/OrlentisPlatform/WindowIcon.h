// The icon a window's application gives it (EWMH _NET_WM_ICON), which the
// window grid shows beside the window's title; X11 has no application
// bundle to look an icon up by.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace orlentis::WindowIcon {

// The picture of `window` closest to `size` pixels square (the smallest at
// least that large, else the largest); a null image when it has none or
// there is no X server.
QImage read(uint32_t window, int size);

// The same from the property's 32-bit values: width, height, then
// width × height ARGB pixels, repeated per size.
QImage choose(const std::vector<uint32_t>& values, int size);

} // namespace orlentis::WindowIcon
