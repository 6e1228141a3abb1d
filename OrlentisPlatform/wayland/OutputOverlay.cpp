/*
 * Shows a picture over one output of a Wayland desktop, on a layer surface that lets clicks
 * through and can take the keyboard to hear Escape. create() binds the desktop's globals, makes
 * the surface and waits until the desktop has placed it; from then on a timer reads events and
 * show() copies pictures into shared memory. The connection is Qt's, but the objects made here
 * have an event queue of their own, so their listeners run when this code dispatches it. A picture
 * that finds no free buffer waits as the pending one until a buffer is released.
 */
#include "OrlentisPlatform/OutputOverlay.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace orlentis {

// Owns the Wayland objects it makes, but not the display, which is Qt's. It may be destroyed half
// built: create() and isAvailable() rely on that when a step fails, so a new member needs a null
// default and a check in the destructor.
struct OutputOverlay::Private {
    // One picture's memory, shared with the desktop; busy from the commit
    // that shows it until the desktop releases it.
    struct Buffer {
        wl_buffer* buffer = nullptr;
        void* data = nullptr;
        size_t size = 0;
        bool busy = false;
    };

    // Null until the overlay's constructor sets it; tell() drops signals before that.
    OutputOverlay* owner = nullptr;
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositorVersion = 0;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    // The keyboard's own keymap: a key code means a key only through it
    // (a remapped or virtual keyboard sends Escape under another code).
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    // Two, so that the next picture can be written while the desktop still reads the last one.
    std::array<Buffer, 2> buffers;
    // The size in the desktop's logical units; buffers measure points * scale pixels. Both stay
    // fixed after create(), which lets a buffer be reused without checking its size.
    QSize points;
    int scale = 1;
    bool takesKeyboard = false;
    // Set by the first configure event. Attaching a buffer before that is a protocol error, so
    // present() holds pictures back until then.
    bool configured = false;
    bool closed = false;
    // The newest picture not yet shown. A newer one replaces it, so pictures in between are
    // skipped, not queued.
    QImage pending;
    QTimer events;

    ~Private();
    bool bindGlobals();
    bool makeSurface(wl_output* output, const QRect& onOutput);
    void readEvents();
    bool roundTrip() { return wl_display_roundtrip_queue(display, queue) >= 0; }
    Buffer* freeBuffer();
    void present(const QImage& picture);
    void tell(void (OutputOverlay::*signal)());
    void takeKeymap(uint32_t format, int fd, uint32_t size);
    bool isEscape(uint32_t key) const;
};

namespace {

const wl_keyboard_listener keyboardListener = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        static_cast<OutputOverlay::Private*>(data)->takeKeymap(format, fd, size);
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        auto* d = static_cast<OutputOverlay::Private*>(data);
        // Wayland leaves key repeat to the client, so a held Escape is told once.
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED && d->isEscape(key))
            d->tell(&OutputOverlay::escapePressed);
    },
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

// A seat's keyboard may come and go (a virtual keyboard, a keyboard plugged in).
const wl_seat_listener seatListener = {
    [](void* data, wl_seat* seat, uint32_t capabilities) {
        auto* d = static_cast<OutputOverlay::Private*>(data);
        const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        // Capabilities are announced anew at each change, also when the keyboard stays, so both
        // branches compare with what is already held. A new keyboard sends its own keymap, which
        // takes the place of the old one.
        if (hasKeyboard && !d->keyboard) {
            d->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(d->keyboard, &keyboardListener, d);
        } else if (!hasKeyboard && d->keyboard) {
            wl_keyboard_destroy(d->keyboard);
            d->keyboard = nullptr;
        }
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_buffer_listener bufferListener = {
    [](void* data, wl_buffer* released) {
        auto* d = static_cast<OutputOverlay::Private*>(data);
        for (OutputOverlay::Private::Buffer& buffer : d->buffers) {
            // Found by its proxy, since both buffers share one listener and one data pointer.
            if (buffer.buffer == released)
                buffer.busy = false;
        }
        // The exchange empties the pending picture before present() runs, because present() may
        // have to store it there again.
        if (!d->pending.isNull())
            d->present(std::exchange(d->pending, QImage()));
    },
};

// The size the desktop suggests is ignored: the surface keeps the one it asked for. Each configure
// still has to be acknowledged, with its own serial.
const zwlr_layer_surface_v1_listener layerListener = {
    [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
        auto* d = static_cast<OutputOverlay::Private*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        if (!d->configured) {
            d->configured = true;
            if (!d->pending.isNull())
                d->present(std::exchange(d->pending, QImage()));
        }
    },
    // The desktop took it off for good (its output went): nothing shows
    // any more. A recording of that output learns of it from its own stream.
    [](void* data, zwlr_layer_surface_v1*) { static_cast<OutputOverlay::Private*>(data)->closed = true; },
};

const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* d = static_cast<OutputOverlay::Private*>(data);
        // The first global of a kind is taken and later ones are passed over, a second seat for
        // example. No bind may ask for a higher version than the one offered, hence the minimum.
        if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !d->compositor) {
            d->compositorVersion = std::min(version, 4u);
            d->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, d->compositorVersion));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !d->shm) {
            d->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !d->shell) {
            // Version 1 has all that is used here.
            d->shell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !d->seat && d->takesKeyboard) {
            // Bound only when the keyboard is wanted, so takesKeyboard must be set before
            // bindGlobals(). Up to version 2 neither the seat nor its keyboard has a release
            // request; destroying them drops just our proxies.
            d->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 2u)));
            // Listened to from its bind: the seat tells of a keyboard it has
            // all along once, in answer to the bind, whenever that is read.
            wl_seat_add_listener(d->seat, &seatListener, d);
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

} // namespace

// What was made from an object goes before it: the keyboard before the seat, the layer surface
// before its wl_surface. The queue goes last, as no proxy may outlive its queue. By the closing
// round trip all our proxies are gone, so no listener runs on the half-dismantled state.
OutputOverlay::Private::~Private()
{
    events.stop();
    if (keyboard)
        wl_keyboard_destroy(keyboard);
    xkb_keymap_unref(keymap);
    xkb_context_unref(xkb);
    if (seat)
        wl_seat_destroy(seat);
    if (layer)
        zwlr_layer_surface_v1_destroy(layer);
    if (surface)
        wl_surface_destroy(surface);
    for (Buffer& buffer : buffers) {
        if (buffer.buffer)
            wl_buffer_destroy(buffer.buffer);
        if (buffer.data)
            ::munmap(buffer.data, buffer.size);
    }
    if (shell)
        zwlr_layer_shell_v1_destroy(shell); // version 1 has no destroy request: only our proxy goes
    if (shm)
        wl_shm_destroy(shm);
    if (compositor)
        wl_compositor_destroy(compositor);
    if (registry)
        wl_registry_destroy(registry);
    if (queue) {
        // Off the output before whoever dismissed it goes on (a recording
        // about to start must not find it there).
        roundTrip();
        wl_event_queue_destroy(queue);
    }
}

void OutputOverlay::Private::tell(void (OutputOverlay::*signal)())
{
    if (!owner)
        return; // still being made
    // Heard after the events are read: whoever listens may delete the overlay.
    QMetaObject::invokeMethod(
        owner, [owner = owner, signal] { (owner->*signal)(); }, Qt::QueuedConnection);
}

// Takes ownership of fd and closes it on every path. The old keymap goes first, so after an
// unknown format or a failed step there is none, and isEscape() falls back to the kernel's codes.
void OutputOverlay::Private::takeKeymap(uint32_t format, int fd, uint32_t size)
{
    xkb_keymap_unref(std::exchange(keymap, nullptr));
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        // The text, with its closing zero, shared read-only by the desktop.
        void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            if (!xkb)
                xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
            if (xkb) {
                // The length leaves out the closing zero, and strnlen() keeps the search for it
                // inside the mapping. The compiled keymap does not need the text, so it can be
                // unmapped right after.
                keymap = xkb_keymap_new_from_buffer(xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            }
            ::munmap(text, size);
        }
    }
    ::close(fd);
}

bool OutputOverlay::Private::isEscape(uint32_t key) const
{
    // Without a keymap the key codes are the kernel's.
    if (!keymap)
        return key == KEY_ESC;
    // Wayland's key codes are the kernel's; XKB's are 8 higher.
    const xkb_keycode_t code = key + 8;
    // The active layout is not tracked, so Escape in any of the key's layouts counts. Only level 0
    // is looked at, the key without modifiers. With Caps Lock remapped to Escape, kernel code 58
    // becomes 66 and its symbol is found here.
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, code); ++layout) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            if (symbols[i] == XKB_KEY_Escape)
                return true;
        }
    }
    return false;
}

// Returns false when the connection fails or a needed global is missing. Compositor version 3 is
// the first whose surfaces take a buffer scale, which present() sets.
bool OutputOverlay::Private::bindGlobals()
{
    // Our objects' events go to our queue, whichever thread reads them.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // The registry is made through the wrapper and so starts out on our queue, as does what is
    // bound from it. Setting the queue after creation would leave a moment in which Qt's dispatch
    // could take an event.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry, &registryListener, this);
    if (!roundTrip())
        return false;
    return compositor && compositorVersion >= 3 && shm && shell;
}

bool OutputOverlay::Private::makeSurface(wl_output* output, const QRect& onOutput)
{
    surface = wl_compositor_create_surface(compositor);
    // Clicks go to the windows beneath.
    wl_region* none = wl_compositor_create_region(compositor);
    // An empty region takes no input at all; a null one would stand for the whole surface. The
    // surface copies the region, so it can be destroyed at once.
    wl_surface_set_input_region(surface, none);
    wl_region_destroy(none);
    layer = zwlr_layer_shell_v1_get_layer_surface(shell, surface, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "orlentis");
    zwlr_layer_surface_v1_add_listener(layer, &layerListener, this);
    zwlr_layer_surface_v1_set_size(layer, uint32_t(onOutput.width()), uint32_t(onOutput.height()));
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // The margins run top, right, bottom, left; with the top left anchor the other two have no
    // effect.
    zwlr_layer_surface_v1_set_margin(layer, onOutput.top(), 0, 0, onOutput.left());
    // From the output's corner, whatever panels take room at its edges.
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    // On the overlay layer, 1 takes the seat's keyboard while the surface shows.
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, takesKeyboard ? 1 : 0);
    // The first commit must carry no buffer: it asks for the configure event.
    wl_surface_commit(surface);
    // The desktop answers the first commit with where the surface goes.
    for (int tries = 0; tries < 3 && !configured && !closed; ++tries) {
        if (!roundTrip())
            return false;
    }
    // After three round trips without a configure the attempt is given up.
    return configured && !closed;
}

// Runs on the timer, in the thread of the overlay. Events read here for Qt's objects land on Qt's
// own queue, and Qt dispatches them itself.
void OutputOverlay::Private::readEvents()
{
    // Qt's own reading may have queued ours already; what is left on the
    // socket is read without waiting.
    while (wl_display_prepare_read_queue(display, queue) != 0)
        wl_display_dispatch_queue_pending(display, queue);
    wl_display_flush(display);
    // The zero timeout keeps the thread from waiting. A prepared read must end in a read or a
    // cancel, or other threads reading the same connection would hang.
    pollfd socket {wl_display_get_fd(display), POLLIN, 0};
    if (::poll(&socket, 1, 0) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    wl_display_dispatch_queue_pending(display, queue);
}

// Returns a buffer the desktop is not using, making its memory on first use. Null means that both
// are busy or that memory could not be had; a buffer that failed stays empty and is tried again
// next time.
OutputOverlay::Private::Buffer* OutputOverlay::Private::freeBuffer()
{
    const QSize pixels = points * scale;
    for (Buffer& buffer : buffers) {
        if (buffer.busy)
            continue;
        if (!buffer.buffer) {
            const int stride = pixels.width() * 4;
            // For 200 x 100 points at scale 2: 400 x 200 pixels, a stride of 1600 and 320000
            // bytes.
            buffer.size = size_t(stride) * size_t(pixels.height());
            const int fd = ::memfd_create("orlentis-overlay", MFD_CLOEXEC);
            if (fd < 0)
                return nullptr;
            // A new memfd has length 0, and touching a mapping beyond the file's end would raise
            // SIGBUS.
            if (::ftruncate(fd, off_t(buffer.size)) != 0) {
                ::close(fd);
                return nullptr;
            }
            void* data = ::mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (data == MAP_FAILED) {
                ::close(fd);
                return nullptr;
            }
            buffer.data = data;
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(buffer.size));
            buffer.buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
            wl_buffer_add_listener(buffer.buffer, &bufferListener, this);
            // The buffer keeps the pool's memory alive, and libwayland has duplicated the
            // descriptor for sending, so neither is needed here any longer.
            wl_shm_pool_destroy(pool);
            ::close(fd);
        }
        return &buffer;
    }
    return nullptr;
}

void OutputOverlay::Private::present(const QImage& picture)
{
    if (closed)
        return;
    // Not yet configured, both buffers busy or no memory: in all three cases the picture is kept
    // as pending and nothing is sent.
    Buffer* buffer = configured ? freeBuffer() : nullptr;
    if (!buffer) {
        pending = picture;
        return;
    }
    const QSize pixels = points * scale;
    // ARGB8888 is the bytes of a premultiplied 32-bit pixel on a little-endian machine.
    QImage target(static_cast<uchar*>(buffer->data), pixels.width(), pixels.height(), pixels.width() * 4,
        QImage::Format_ARGB32_Premultiplied);
    // A picture of another size is stretched to fit, without keeping its proportions.
    const QImage source = (picture.size() == pixels ? picture : picture.scaled(pixels))
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(target.scanLine(y), source.constScanLine(y), size_t(pixels.width()) * 4);
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    wl_surface_set_buffer_scale(surface, scale);
    // Damage is counted in points, not in pixels, and covers the whole surface.
    wl_surface_damage(surface, 0, 0, points.width(), points.height());
    wl_surface_commit(surface);
    // Set after the commit without a race: no events are dispatched in between, so the release
    // cannot have been handled yet.
    buffer->busy = true;
    // Without the flush the commit would sit in the client's buffer until something else sends it.
    wl_display_flush(display);
}

bool OutputOverlay::isAvailable()
{
    if (!DesktopSession::isWaylandClient())
        return false;
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    if (!display)
        return false;
    // Tries the real thing and lets the destructor undo it. That costs a round trip in
    // bindGlobals() and another in the destructor on each call, as nothing is remembered. No seat
    // is bound, since takesKeyboard is false.
    Private d;
    d.display = display;
    d.queue = wl_display_create_queue(display);
    return d.bindGlobals();
}

// Gives null when no overlay can be had: no screen, an empty rectangle, another platform or a
// missing protocol. The rectangle is in Qt's global coordinates and is moved to the output's own:
// with a screen starting at x = 1920, 2020 becomes 100.
std::unique_ptr<OutputOverlay> OutputOverlay::create(QScreen* screen, const QRect& rect, bool takesKeyboard)
{
    if (!screen || rect.isEmpty() || !DesktopSession::isWaylandClient())
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    auto* output = static_cast<wl_output*>(native->nativeResourceForScreen(QByteArrayLiteral("output"), screen));
    if (!display || !output)
        return nullptr;
    auto d = std::make_unique<Private>();
    d->display = display;
    d->queue = wl_display_create_queue(display);
    d->takesKeyboard = takesKeyboard;
    d->points = rect.size();
    // Buffer scales are whole numbers, so a ratio of 1.25 is drawn at 2 and the desktop scales it
    // down.
    d->scale = std::max(1, int(std::ceil(screen->devicePixelRatio())));
    if (!d->bindGlobals() || !d->makeSurface(output, rect.translated(-screen->geometry().topLeft())))
        return nullptr;
    return std::unique_ptr<OutputOverlay>(new OutputOverlay(std::move(d)));
}

OutputOverlay::OutputOverlay(std::unique_ptr<Private> own)
    : d(std::move(own))
{
    d->owner = this;
    // In milliseconds: an Escape or a released buffer waits about that long at most while the
    // event loop is free to run.
    d->events.setInterval(16);
    connect(&d->events, &QTimer::timeout, this, [this] { d->readEvents(); });
    d->events.start();
}

// Defined here, where Private is complete; the unique_ptr could not delete it from the header.
OutputOverlay::~OutputOverlay() = default;

int OutputOverlay::scale() const
{
    return d->scale;
}

void OutputOverlay::show(const QImage& picture)
{
    d->present(picture);
}

} // namespace orlentis
