#include "OrlentisPlatform/WindowIcon.h"

#include "OrlentisPlatform/X11Connection.h"

#include <cstring>

namespace orlentis::WindowIcon {

QImage choose(const std::vector<uint32_t>& values, int size)
{
    size_t best = 0;
    uint32_t bestWidth = 0, bestHeight = 0;
    bool found = false;
    for (size_t at = 0; at + 2 <= values.size();) {
        const uint32_t width = values[at];
        const uint32_t height = values[at + 1];
        const uint64_t count = uint64_t(width) * height;
        // A picture running past the end of the property ends the list.
        if (width == 0 || height == 0 || width > 1024 || height > 1024 || at + 2 + count > values.size())
            break;
        const bool better = !found
            || (bestWidth < uint32_t(size) ? width > bestWidth : (width >= uint32_t(size) && width < bestWidth));
        if (better) {
            best = at;
            bestWidth = width;
            bestHeight = height;
            found = true;
        }
        at += 2 + size_t(count);
    }
    if (!found)
        return {};
    QImage image(int(bestWidth), int(bestHeight), QImage::Format_ARGB32);
    for (uint32_t y = 0; y < bestHeight; ++y)
        std::memcpy(image.scanLine(int(y)), values.data() + best + 2 + size_t(y) * bestWidth, bestWidth * 4);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage read(uint32_t window, int size)
{
    try {
        const std::shared_ptr<X11Connection> x = X11Connection::open();
        xcb_connection_t* c = x->get();
        const xcb_atom_t atom = x->atom("_NET_WM_ICON", true);
        if (atom == XCB_ATOM_NONE)
            return {};
        // Icons of up to 256 × 256 and a few smaller ones.
        X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4 * 65536 + 4096), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        const std::vector<uint32_t> values(data, data + xcb_get_property_value_length(reply.get()) / 4);
        return choose(values, size);
    } catch (const std::exception&) {
        return {}; // no X server: no icon
    }
}

} // namespace orlentis::WindowIcon
