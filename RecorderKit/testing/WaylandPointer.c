/*
 * A pointer for the Wayland tests: the headless compositor's seat has no
 * pointer of its own, so this client adds one through the compositor's
 * virtual pointer protocol (zwlr_virtual_pointer_v1) and drags it with the
 * left button held, as a user's mouse would.
 * Usage: orlentis-wayland-pointer WIDTH HEIGHT X1 Y1 X2 Y2
 * (WIDTH × HEIGHT: the desktop's size; the points are on it). Prints "done"
 * once the compositor has had the release.
 */
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1* manager;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

static struct wl_display* display;
static struct zwlr_virtual_pointer_v1* pointer;
static uint32_t width, height;

static void move_to(uint32_t x, uint32_t y)
{
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
}

static void button(int pressed)
{
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), (uint32_t)BTN_LEFT, (uint32_t)pressed);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT X1 Y1 X2 Y2\n", argv[0]);
        return 2;
    }
    width = (uint32_t)atoi(argv[1]);
    height = (uint32_t)atoi(argv[2]);
    const int x1 = atoi(argv[3]), y1 = atoi(argv[4]), x2 = atoi(argv[5]), y2 = atoi(argv[6]);

    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
    wl_display_roundtrip(display);
    /* The seat has gained a pointer: its clients ask for theirs before the first event. */
    pause_ms(500);

    move_to((uint32_t)x1, (uint32_t)y1);
    pause_ms(100);
    button(1);
    pause_ms(100);
    const int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        move_to((uint32_t)(x1 + (x2 - x1) * step / steps), (uint32_t)(y1 + (y2 - y1) * step / steps));
        pause_ms(40);
    }
    pause_ms(100);
    button(0);
    pause_ms(200);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    printf("done\n");
    return 0;
}
