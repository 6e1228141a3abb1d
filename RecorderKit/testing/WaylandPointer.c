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

/* zwlr_virtual_pointer_v1 and its manager, version 1. */
static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_message pointer_requests[] = {
    {"motion", "uff", no_types},
    {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},
    {"axis", "uuf", no_types},
    {"frame", "", no_types},
    {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types},
    {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, NULL};
static const struct wl_interface* create_types[] = {&wl_seat_interface, &pointer_interface};
static const struct wl_message manager_requests[] = {{"create_virtual_pointer", "?on", create_types}};
static const struct wl_interface manager_interface
    = {"zwlr_virtual_pointer_manager_v1", 1, 1, manager_requests, 0, NULL};

enum { POINTER_MOTION_ABSOLUTE = 1,
    POINTER_BUTTON = 2,
    POINTER_FRAME = 4,
    POINTER_DESTROY = 8 };

static struct wl_proxy* manager;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, manager_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &manager_interface, 1);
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
static struct wl_proxy* pointer;
static uint32_t width, height;

static void move_to(uint32_t x, uint32_t y)
{
    wl_proxy_marshal_flags(pointer, POINTER_MOTION_ABSOLUTE, NULL, 1, 0, now_ms(), x, y, width, height);
    wl_proxy_marshal_flags(pointer, POINTER_FRAME, NULL, 1, 0);
    wl_display_roundtrip(display);
}

static void button(int pressed)
{
    wl_proxy_marshal_flags(pointer, POINTER_BUTTON, NULL, 1, 0, now_ms(), (uint32_t)BTN_LEFT, (uint32_t)pressed);
    wl_proxy_marshal_flags(pointer, POINTER_FRAME, NULL, 1, 0);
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
    pointer = wl_proxy_marshal_flags(manager, 0, &pointer_interface, 1, 0, NULL, NULL);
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
    wl_proxy_marshal_flags(pointer, POINTER_DESTROY, NULL, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    printf("done\n");
    return 0;
}
