/*
 * Speaks version 1 of the layer shell protocol through hand-written tables, which tell libwayland
 * the arguments of each request and event. getLayerSurface() creates the surface's proxy; the
 * setters, ackConfigure() and destroy() all send through request(), by index. Indexes, tables and
 * the counts in the two interfaces must agree, as a mismatch compiles and shows only at run time.
 */
#include "LayerShell.h"

namespace orlentis::layershell {

namespace {

// The argument types of each message, as libwayland reads them: an object
// argument names its interface, every other argument has none. (libwayland
// takes the table without const; nothing writes to it.)
const wl_interface* types[] = {
    nullptr, // no typed argument
    &surfaceInterface, &wl_surface_interface, &wl_output_interface, nullptr, nullptr, // get_layer_surface
    nullptr, // get_popup's xdg_popup: never sent
};
const wl_interface** const untyped = types;

// The new surface (n), the wl_surface (o), an output that may be null (?o), the layer (u) and the
// name (s): five arguments, five entries from types + 1.
const wl_message shellRequests[] = {
    {"get_layer_surface", "no?ous", types + 1},
};

// In the protocol's order: a request is sent by its index here.
enum Request : uint32_t {
    setSizeRequest,
    setAnchorRequest,
    setExclusiveZoneRequest,
    setMarginRequest,
    setKeyboardInteractivityRequest,
    // Not sent here, but it holds place 5, so that ack_configure stays 6 and destroy 7.
    getPopupRequest,
    ackConfigureRequest,
    destroyRequest,
};

const wl_message surfaceRequests[] = {
    {"set_size", "uu", untyped},
    {"set_anchor", "u", untyped},
    {"set_exclusive_zone", "i", untyped},
    {"set_margin", "iiii", untyped},
    {"set_keyboard_interactivity", "u", untyped},
    {"get_popup", "o", types + 6},
    {"ack_configure", "u", untyped},
    {"destroy", "", untyped},
};

// libwayland calls the listener's function at the event's index, so this order must be that of
// SurfaceListener's members.
const wl_message surfaceEvents[] = {
    {"configure", "uuu", untyped},
    {"closed", "", untyped},
};

// The arguments pass through C varargs unchecked: number and width must fit the signature, such as
// four 32-bit values for "iiii".
template <typename... Arguments>
void request(zwlr_layer_surface_v1* surface, Request which, uint32_t flags, Arguments... arguments)
{
    auto* proxy = reinterpret_cast<wl_proxy*>(surface);
    wl_proxy_marshal_flags(proxy, which, nullptr, wl_proxy_get_version(proxy), flags, arguments...);
}

} // namespace

const wl_interface shellInterface = {"zwlr_layer_shell_v1", int(version), 1, shellRequests, 0, nullptr};
const wl_interface surfaceInterface = {"zwlr_layer_surface_v1", int(version), 8, surfaceRequests, 2, surfaceEvents};

zwlr_layer_surface_v1* getLayerSurface(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output, Layer layer,
    const char* nameSpace)
{
    auto* shellProxy = reinterpret_cast<wl_proxy*>(shell);
    // The nullptr holds the new object's place; libwayland puts the proxy it creates there.
    return reinterpret_cast<zwlr_layer_surface_v1*>(wl_proxy_marshal_flags(shellProxy, 0, &surfaceInterface,
        wl_proxy_get_version(shellProxy), 0, nullptr, surface, output, uint32_t(layer), nameSpace));
}

void destroyShell(zwlr_layer_shell_v1* shell)
{
    // Version 1 has no destroy request: only our proxy goes.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell));
}

int addListener(zwlr_layer_surface_v1* surface, const SurfaceListener* listener, void* data)
{
    // libwayland keeps the pointer, not a copy: the listener must outlive the surface.
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(surface), reinterpret_cast<void (**)(void)>(const_cast<SurfaceListener*>(listener)), data);
}

void setSize(zwlr_layer_surface_v1* surface, uint32_t width, uint32_t height)
{
    // Like the other setters, this takes effect with the next commit of the wl_surface.
    request(surface, setSizeRequest, 0, width, height);
}

void setAnchor(zwlr_layer_surface_v1* surface, uint32_t anchor)
{
    request(surface, setAnchorRequest, 0, anchor);
}

void setExclusiveZone(zwlr_layer_surface_v1* surface, int32_t zone)
{
    request(surface, setExclusiveZoneRequest, 0, zone);
}

void setMargin(zwlr_layer_surface_v1* surface, int32_t top, int32_t right, int32_t bottom, int32_t left)
{
    request(surface, setMarginRequest, 0, top, right,
        bottom, left);
}

void setKeyboardInteractivity(zwlr_layer_surface_v1* surface, bool interactive)
{
    request(surface, setKeyboardInteractivityRequest, 0, uint32_t(interactive ? 1 : 0));
}

void ackConfigure(zwlr_layer_surface_v1* surface, uint32_t serial)
{
    request(surface, ackConfigureRequest, 0, serial);
}

void destroy(zwlr_layer_surface_v1* surface)
{
    // Sends the request and frees the proxy in one step; the pointer is dead afterwards.
    request(surface, destroyRequest, WL_MARSHAL_FLAG_DESTROY);
}

} // namespace orlentis::layershell
