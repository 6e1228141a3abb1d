// Opening our own X connection and the questions asked of it (see X11Connection.h).
#include "OrlentisPlatform/X11Connection.h"

#include <QString>
#include <QtGlobal>
#include <cstring>
#include <xcb/xinput.h>

namespace orlentis {

X11Connection::X11Connection()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem) {
        m_screen = it.data;
        m_root = it.data->root;
    }
}

X11Connection::~X11Connection()
{
    // xcb_connect never returns null: a failed connection is an object too.
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::shared_ptr<X11Connection> X11Connection::open()
{
    auto connection = std::make_shared<X11Connection>();
    if (!connection->answers()) {
        const QByteArray display = qgetenv("DISPLAY");
        throw X11Error(QStringLiteral("Could not connect to the X server%1.")
                           .arg(display.isEmpty() ? QString() : QStringLiteral(" at ") + QString::fromLocal8Bit(display)));
    }
    return connection;
}

bool X11Connection::answers() const
{
    return m_connection && !xcb_connection_has_error(m_connection) && m_root != XCB_WINDOW_NONE;
}

xcb_atom_t X11Connection::atom(const char* name, bool onlyIfExists) const
{
    X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, onlyIfExists ? 1 : 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool X11Connection::hasExtension(const char* name) const
{
    X11Reply<xcb_query_extension_reply_t> reply(
        xcb_query_extension_reply(m_connection, xcb_query_extension(m_connection, uint16_t(std::strlen(name)), name), nullptr));
    return reply && reply->present;
}

std::optional<uint8_t> X11Connection::selectRawInput(uint32_t mask) const
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!ext || !ext->present)
        return std::nullopt;
    X11Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
    if (!version || version->major_version < 2)
        return std::nullopt;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection {};
    selection.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    selection.head.mask_len = 1;
    selection.mask = mask;
    xcb_input_xi_select_events(m_connection, m_root, 1, &selection.head);
    xcb_flush(m_connection);
    return ext->major_opcode;
}

QByteArray X11Connection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t longs) const
{
    X11Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, longs), nullptr));
    if (!reply || reply->type == XCB_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

std::vector<uint32_t> X11Connection::property32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    const QByteArray bytes = this->property(window, property, type);
    std::vector<uint32_t> values(size_t(bytes.size()) / 4);
    std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

} // namespace orlentis
