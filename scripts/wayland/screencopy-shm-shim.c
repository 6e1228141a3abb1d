/*
 * Test-only preload library for Debian 12's xdg-desktop-portal-wlr (0.7.0)
 * on a machine without a GPU. That backend refuses every ScreenCast Start
 * unless the compositor announces a dmabuf format for screencopy frames,
 * which sway's software renderer never does. For each screencopy frame this
 * wraps the backend's listener: after the shared-memory `buffer` event it
 * also reports the same size as a `linux_dmabuf` event (the shm format as its
 * DRM fourcc). The backend then goes on to negotiate plain shared-memory
 * buffers with PipeWire, so the frames stay real. Never part of the product:
 * scripts/wayland-session.sh builds and preloads it for the test session only.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);

/* The events of zwlr_screencopy_frame_v1, in protocol order. */
struct frame_listener {
    void (*buffer)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);
    void (*flags)(void* data, struct wl_proxy* frame, uint32_t flags);
    void (*ready)(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
    void (*failed)(void* data, struct wl_proxy* frame);
    void (*damage)(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void (*linux_dmabuf)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void* data, struct wl_proxy* frame);
};

struct wrapped {
    const struct frame_listener* original;
    void* data;
};

static uint32_t drm_fourcc(uint32_t shm_format)
{
    if (shm_format == 0) /* WL_SHM_FORMAT_ARGB8888 */
        return 0x34325241; /* 'AR24' */
    if (shm_format == 1) /* WL_SHM_FORMAT_XRGB8888 */
        return 0x34325258; /* 'XR24' */
    return shm_format; /* the other shm formats are fourccs already */
}

#define W ((struct wrapped*)data)
static void on_buffer(void* data, struct wl_proxy* f, uint32_t format, uint32_t w, uint32_t h, uint32_t stride)
{
    if (W->original->buffer)
        W->original->buffer(W->data, f, format, w, h, stride);
    if (W->original->linux_dmabuf)
        W->original->linux_dmabuf(W->data, f, drm_fourcc(format), w, h);
}
static void on_flags(void* data, struct wl_proxy* f, uint32_t flags)
{
    if (W->original->flags)
        W->original->flags(W->data, f, flags);
}
static void on_ready(void* data, struct wl_proxy* f, uint32_t hi, uint32_t lo, uint32_t nsec)
{
    if (W->original->ready)
        W->original->ready(W->data, f, hi, lo, nsec);
}
static void on_failed(void* data, struct wl_proxy* f)
{
    if (W->original->failed)
        W->original->failed(W->data, f);
}
static void on_damage(void* data, struct wl_proxy* f, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (W->original->damage)
        W->original->damage(W->data, f, x, y, w, h);
}
static void on_linux_dmabuf(void* data, struct wl_proxy* f, uint32_t format, uint32_t w, uint32_t h)
{
    if (W->original->linux_dmabuf)
        W->original->linux_dmabuf(W->data, f, format, w, h);
}
static void on_buffer_done(void* data, struct wl_proxy* f)
{
    if (W->original->buffer_done)
        W->original->buffer_done(W->data, f);
}
#undef W

static const struct frame_listener wrapper = {
    on_buffer,
    on_flags,
    on_ready,
    on_failed,
    on_damage,
    on_linux_dmabuf,
    on_buffer_done,
};

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data)
{
    static int (*real)(struct wl_proxy*, void (**)(void), void*);
    if (!real)
        real = (int (*)(struct wl_proxy*, void (**)(void), void*))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    const char* name = wl_proxy_get_class(proxy);
    if (name && strcmp(name, "zwlr_screencopy_frame_v1") == 0) {
        /* One small allocation per frame object, kept for the process's life. */
        struct wrapped* w = malloc(sizeof *w);
        if (w) {
            w->original = (const struct frame_listener*)implementation;
            w->data = data;
            return real(proxy, (void (**)(void)) & wrapper, w);
        }
    }
    return real(proxy, implementation, data);
}
