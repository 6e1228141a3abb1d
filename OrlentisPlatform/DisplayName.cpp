// Display names from EDID through RandR output properties (see DisplayName.h).
#include "OrlentisPlatform/DisplayName.h"

#include <xcb/randr.h>

namespace orlentis {

namespace {

constexpr int edidBlockSize = 128;
constexpr int descriptorSize = 18;
constexpr int firstDescriptor = 54;
constexpr uint8_t monitorNameTag = 0xFC;

} // namespace

// Returns the text of the first monitor name descriptor in the base block, or an empty string when
// the block is short, its header or a character is wrong, or no such descriptor exists.
QString monitorNameFromEdid(const QByteArray& edid)
{
    static const char header[] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    if (edid.size() < edidBlockSize || !edid.startsWith(QByteArray(header, sizeof header)))
        return {};
    // Four descriptors fit, at 54, 72, 90 and 108; a fifth would start at 126 and end at 144, past
    // the block.
    for (int at = firstDescriptor; at + descriptorSize <= edidBlockSize; at += descriptorSize) {
        const auto byte = [&](int i) { return uint8_t(edid.at(at + i)); };
        // A display descriptor, not a timing: no pixel clock.
        if (byte(0) != 0 || byte(1) != 0 || byte(2) != 0 || byte(3) != monitorNameTag)
            continue;
        QString name;
        // The text takes bytes 5 to 17, so 13 characters at most; a newline ends a shorter name.
        for (int i = 5; i < descriptorSize; ++i) {
            const uint8_t c = byte(i);
            if (c == '\n' || c == 0)
                break;
            // Plain ASCII only; anything else is a broken block.
            if (c < 0x20 || c > 0x7e)
                return {};
            name += QChar(c);
        }
        return name.trimmed();
    }
    return {};
}

QString displayName(const X11Connection& connection, uint32_t output, const QString& connector)
{
    const xcb_atom_t edidAtom = connection.atom("EDID", true);
    if (edidAtom == XCB_ATOM_NONE || !connection.hasExtension("RANDR"))
        return connector;
    xcb_connection_t* c = connection.get();
    // The length counts 32-bit units: 128 / 4 = 32 fetches the base block without its extensions.
    X11Reply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edidAtom, XCB_ATOM_ANY, 0, edidBlockSize / 4, 0, 0), nullptr));
    if (!reply || reply->format != 8)
        return connector;
    // QByteArray copies the bytes, so edid does not depend on the reply's buffer.
    const QByteArray edid(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())),
        xcb_randr_get_output_property_data_length(reply.get()));
    const QString name = monitorNameFromEdid(edid);
    return name.isEmpty() ? connector : name;
}

} // namespace orlentis
