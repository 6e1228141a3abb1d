// The client side of the layer shell (zwlr_layer_shell_v1, version 1):
// surfaces a compositor draws on one output's layers, above or below the
// windows, placed by anchors and margins rather than by the window manager.
// wlroots desktops (sway, river, Hyprland…) and KDE offer it; GNOME does not.
// Debian 12 packages no description of the protocol to generate this from,
// so its two interfaces are declared here, each request a small function.
#pragma once

#include <cstdint>
#include <wayland-client.h>

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace orlentis::layershell {

extern const wl_interface shellInterface;
extern const wl_interface surfaceInterface;

inline constexpr uint32_t version = 1;

enum Layer : uint32_t {
    background = 0,
    bottom = 1,
    top = 2,
    overlay = 3,
};
enum Anchor : uint32_t {
    anchorTop = 1,
    anchorBottom = 2,
    anchorLeft = 4,
    anchorRight = 8,
};

struct SurfaceListener {
    void (*configure)(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width, uint32_t height);
    void (*closed)(void* data, zwlr_layer_surface_v1* surface);
};

// `output` may be null: the compositor picks one.
zwlr_layer_surface_v1* getLayerSurface(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output, Layer layer,
    const char* nameSpace);
void destroyShell(zwlr_layer_shell_v1* shell);

int addListener(zwlr_layer_surface_v1* surface, const SurfaceListener* listener, void* data);
void setSize(zwlr_layer_surface_v1* surface, uint32_t width, uint32_t height);
void setAnchor(zwlr_layer_surface_v1* surface, uint32_t anchor);
void setExclusiveZone(zwlr_layer_surface_v1* surface, int32_t zone);
void setMargin(zwlr_layer_surface_v1* surface, int32_t top, int32_t right, int32_t bottom, int32_t left);
// On the overlay layer, true takes the seat's keyboard for as long as the surface is shown.
void setKeyboardInteractivity(zwlr_layer_surface_v1* surface, bool interactive);
void ackConfigure(zwlr_layer_surface_v1* surface, uint32_t serial);
void destroy(zwlr_layer_surface_v1* surface);

} // namespace orlentis::layershell
