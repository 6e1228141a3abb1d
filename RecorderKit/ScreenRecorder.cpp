#include "RecorderKit/ScreenRecorder.h"

#include "RecorderKit/PauseClock.h"
#include "SoundCaptures.h"
#include "OrlentisPlatform/X11Connection.h"

#include <QRect>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace orlentis {

// The X side of the grab: its own connection (used by the grab thread only
// once started), the shared-memory segments and the damage tracking.
struct ScreenRecorder::Grabber {
    std::shared_ptr<X11Connection> x;
    uint32_t drawable = 0;
    uint32_t window = 0; // for window capture
    QRect region; // in the drawable's coordinates
    QRect damageArea; // in the damaged drawable's coordinates
    uint32_t damage = 0;
    uint8_t damageEvent = 0;
    size_t size = 0; // bytes of one grab buffer
    size_t maxSegments = 1;
    // Window capture: the window got a new off-screen picture (it was
    // resized, or mapped again after being minimised) that is not named yet.
    bool pictureStale = false;
    bool mapped = true;

    // Shared-memory grab buffers. A grabbed picture borrows its buffer until
    // its track writer has encoded it, so grabs need no copy. While the
    // encoder is behind, more buffers are attached, up to about a second of
    // pictures; with every one of those still out, a frame is dropped
    // rather than waited for.
    struct Segment {
        uint32_t id = 0;
        uint8_t* memory = nullptr;
        std::atomic<bool> lent {false};
        ~Segment()
        {
            if (memory)
                shmdt(memory);
        }
    };
    std::vector<std::shared_ptr<Segment>> segments;
    bool sharedMemory = false;

    ~Grabber()
    {
        if (!x)
            return;
        xcb_connection_t* c = x->get();
        if (damage)
            xcb_damage_destroy(c, damage);
        detachSegments();
        if (window && drawable && drawable != window) {
            xcb_free_pixmap(c, drawable);
            xcb_composite_unredirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        }
        xcb_flush(c);
    }

    // One more segment of `size` bytes; null when the system refuses one.
    std::shared_ptr<Segment> attachSegment()
    {
        xcb_connection_t* c = x->get();
        const int shmID = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmID < 0)
            return nullptr;
        auto segment = std::make_shared<Segment>();
        void* memory = shmat(shmID, nullptr, 0);
        if (memory != reinterpret_cast<void*>(-1)) {
            segment->memory = static_cast<uint8_t*>(memory);
            segment->id = xcb_generate_id(c);
            if (auto* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment->id, uint32_t(shmID), 0))) {
                std::free(error);
                segment.reset();
            }
        } else {
            segment.reset();
        }
        // Freed as soon as both sides let go, also after a crash.
        shmctl(shmID, IPC_RMID, nullptr);
        if (segment)
            segments.push_back(segment);
        return segment;
    }

    void attachSegments(size_t count)
    {
        while (segments.size() < count && attachSegment()) { }
    }

    // The server lets go of every segment; pictures still out keep their
    // memory until their writer is done with them.
    void detachSegments()
    {
        for (const auto& segment : segments)
            xcb_shm_detach(x->get(), segment->id);
        segments.clear();
    }

    static X11Error failure(const char* what, xcb_generic_error_t* error)
    {
        const int code = error ? error->error_code : 0;
        std::free(error);
        return X11Error(QStringLiteral("The X server refused %1 (error %2).").arg(QString::fromLatin1(what)).arg(code));
    }

    // Connects and prepares the grab of `setup`'s region or window, with
    // `buffers` shared-memory buffers to start with (at most `maxBuffers`)
    // and, when asked, damage tracking.
    void open(const CaptureSetup& setup, size_t buffers, size_t maxBuffers, bool trackDamage)
    {
        x = X11Connection::open();
        xcb_connection_t* c = x->get();
        const auto& config = setup.configuration;
        if (setup.filter.kind == CaptureFilter::Kind::window) {
            if (!x->hasExtension("Composite"))
                throw X11Error(QStringLiteral("The X server cannot capture single windows (no Composite extension)."));
            auto* version = xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
            std::free(version);
            window = setup.filter.windowID;
            // Redirection keeps an off-screen picture of the window, also while
            // other windows cover it.
            if (auto* error = xcb_request_check(c,
                    xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
                throw failure("window capture", error);
            // Told when the window goes away, changes its size or comes back
            // from being minimised (each time with a new off-screen picture).
            const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &events);
            nameWindowPixmap();
            region = QRect(0, 0, config.width, config.height);
            damageArea = region;
        } else {
            drawable = x->root();
            const QRect display = setup.filter.displayFrame;
            const QRectF local = config.sourceRect;
            const QPoint origin = display.topLeft() + QPoint(int(local.x()), int(local.y()));
            region = QRect(origin, QSize(config.width, config.height));
            damageArea = region;
        }
        size = size_t(config.width) * size_t(config.height) * 4;
        maxSegments = std::max(buffers, maxBuffers);

        sharedMemory = x->hasExtension("MIT-SHM");
        if (sharedMemory)
            attachSegments(buffers);
        if (!trackDamage)
            return;

        if (!x->hasExtension("DAMAGE"))
            throw X11Error(QStringLiteral("The X server cannot report screen changes (no DAMAGE extension)."));
        auto* damageVersion = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
        std::free(damageVersion);
        damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
        damage = xcb_generate_id(c);
        const uint32_t damaged = window ? window : drawable;
        if (auto* error = xcb_request_check(c,
                xcb_damage_create_checked(c, damage, damaged, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)))
            throw failure("damage tracking", error);
    }

    // Names the window's current off-screen picture.
    void nameWindowPixmap()
    {
        xcb_connection_t* c = x->get();
        if (drawable && drawable != window)
            xcb_free_pixmap(c, drawable);
        drawable = xcb_generate_id(c);
        if (auto* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, drawable))) {
            drawable = 0;
            throw failure("the window's picture", error);
        }
    }

    // Names the window's new picture and grabs it whole from now on, at its
    // even size (the track writer fits it into the track's size); buffers
    // too small for it are replaced.
    void followWindow()
    {
        nameWindowPixmap();
        xcb_connection_t* c = x->get();
        X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), nullptr));
        if (!geometry)
            throw X11Error(QStringLiteral("The recorded window is no longer available."));
        region = QRect(0, 0, std::max(2, geometry->width & ~1), std::max(2, geometry->height & ~1));
        damageArea = region;
        const size_t needed = size_t(region.width()) * size_t(region.height()) * 4;
        if (needed > size) {
            const size_t count = segments.size();
            maxSegments = std::max<size_t>(2, maxSegments * size / needed);
            size = needed;
            if (sharedMemory) {
                detachSegments();
                attachSegments(std::min(count, maxSegments));
            }
        }
        pictureStale = false;
    }

    // A buffer no picture is using, attaching another while under the bound.
    std::shared_ptr<Segment> freeSegment()
    {
        for (const auto& candidate : segments) {
            if (!candidate->lent.exchange(true))
                return candidate;
        }
        if (segments.size() >= maxSegments)
            return nullptr;
        auto segment = attachSegment();
        if (segment)
            segment->lent = true;
        return segment;
    }

    // One picture of the region; none when no grab buffer is free; an
    // exception when the drawable is gone.
    std::shared_ptr<CapturedPicture> grab()
    {
        xcb_connection_t* c = x->get();
        auto picture = std::make_shared<CapturedPicture>();
        picture->format = media::PixelFormat::bgrx;
        picture->width = region.width();
        picture->height = region.height();
        picture->strides[0] = region.width() * 4;
        xcb_generic_error_t* error = nullptr;
        if (sharedMemory) {
            std::shared_ptr<Segment> segment = freeSegment();
            if (!segment)
                return nullptr; // every buffer is still being encoded
            auto* reply = xcb_shm_get_image_reply(c,
                xcb_shm_get_image(c, drawable, int16_t(region.x()), int16_t(region.y()), uint16_t(region.width()),
                    uint16_t(region.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
                &error);
            if (!reply) {
                segment->lent = false;
                throw failure("a screen grab", error);
            }
            std::free(reply);
            picture->external = segment->memory;
            picture->lender = std::shared_ptr<void>(segment.get(), [segment](void*) { segment->lent = false; });
        } else {
            auto* reply = xcb_get_image_reply(c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(region.x()), int16_t(region.y()),
                    uint16_t(region.width()), uint16_t(region.height()), ~0u),
                &error);
            if (!reply)
                throw failure("a screen grab", error);
            const size_t bytes = size_t(region.width()) * size_t(region.height()) * 4;
            const uint8_t* data = xcb_get_image_data(reply);
            const size_t length = size_t(xcb_get_image_data_length(reply));
            picture->data.assign(data, data + std::min(length, bytes));
            picture->data.resize(bytes);
            std::free(reply);
        }
        return picture;
    }

    // Whether damage reached the region (or the window got a new picture)
    // since the last call; throws when the connection broke or the window
    // went away.
    bool takeDamage()
    {
        xcb_connection_t* c = x->get();
        if (xcb_connection_has_error(c))
            throw X11Error(QStringLiteral("The connection to the X server was lost."));
        bool damaged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                const QRect area(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                damaged = damaged || area.intersects(damageArea);
            } else if (type == XCB_DESTROY_NOTIFY && window) {
                std::free(event);
                throw X11Error(QStringLiteral("The recorded window is no longer available."));
            } else if (type == XCB_CONFIGURE_NOTIFY && window) {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                const int width = std::max(2, (configure->width + 2 * configure->border_width) & ~1);
                const int height = std::max(2, (configure->height + 2 * configure->border_width) & ~1);
                if (configure->window == window && (width != region.width() || height != region.height())) {
                    pictureStale = true;
                    damaged = true;
                }
            } else if (type == XCB_MAP_NOTIFY && window) {
                if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window) {
                    mapped = true;
                    pictureStale = true;
                    damaged = true;
                }
            } else if (type == XCB_UNMAP_NOTIFY && window) {
                if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window)
                    mapped = false;
            } else if (event->response_type == 0) {
                auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
                if (window && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE
                        || error->error_code == XCB_MATCH)) {
                    std::free(event);
                    throw X11Error(QStringLiteral("The recorded window is no longer available."));
                }
            }
            std::free(event);
        }
        return damaged;
    }
};

ScreenRecorder::ScreenRecorder(const CaptureSetup& setup, TrackWriter* screen, TrackWriter* system, TrackWriter* microphone)
    : m_setup(setup)
    , m_screen(screen)
    , m_system(system)
    , m_microphone(microphone)
    , m_grabber(std::make_unique<Grabber>())
{
    // As many grab buffers as the screen writer may hold waiting, and two
    // more for the grab and the encoder at work.
    const size_t frameBytes = size_t(m_setup.configuration.width) * size_t(m_setup.configuration.height) * 4;
    const size_t backlog = size_t(TrackWriter::backlogFrames(int64_t(frameBytes), m_setup.configuration.fps));
    m_grabber->open(m_setup, 6, backlog + 2, true);
    m_sound = std::make_unique<SoundCaptures>(
        m_setup.configuration, m_system, m_microphone, [this](std::exception_ptr e) { reportStop(e); });
}

ScreenRecorder::~ScreenRecorder()
{
    stop();
}

std::shared_ptr<CapturedPicture> ScreenRecorder::grabStill(const CaptureSetup& setup)
{
    Grabber grabber;
    grabber.open(setup, 1, 1, false);
    auto picture = grabber.grab();
    if (picture && picture->external) {
        // Own the pixels: the grab buffer goes with the grabber.
        picture->data.assign(picture->external, picture->external + size_t(picture->strides[0]) * size_t(picture->height));
        picture->external = nullptr;
        picture->lender.reset();
    }
    return picture;
}

void ScreenRecorder::start()
{
    m_sound->start();
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void ScreenRecorder::stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    m_sound->stop();
}

void ScreenRecorder::reportStop(std::exception_ptr error)
{
    if (m_stopping || m_reported.exchange(true))
        return;
    if (onUnexpectedStop)
        onUnexpectedStop(error);
}

void ScreenRecorder::run()
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1, m_setup.configuration.fps)));
    const double frameDuration = 1.0 / std::max(1, m_setup.configuration.fps);
    auto next = Clock::now();
    bool first = true;
    Grabber& g = *m_grabber;
    try {
        while (!m_stopping) {
            std::this_thread::sleep_until(next);
            const FrameStatus status = g.takeDamage() || first ? FrameStatus::complete : FrameStatus::idle;
            if (g.window && g.pictureStale && g.mapped) {
                try {
                    g.followWindow();
                } catch (const X11Error&) {
                    // Unmapped again meanwhile: named when it comes back.
                }
            }
            if (isCompleteFrame(status)) {
                const double time = PauseClock::hostNow();
                std::shared_ptr<CapturedPicture> picture;
                try {
                    picture = g.grab();
                } catch (const X11Error&) {
                    if (!g.window)
                        throw;
                    // The window changed its picture before we heard of it.
                    g.followWindow();
                    picture = g.grab();
                }
                first = false;
                if (picture) {
                    ++m_delivered;
                    m_screen->append(MediaSample::video(std::move(picture), time, frameDuration));
                } else {
                    ++m_missed;
                }
            }
            next += interval;
            // A grab that comes late is taken at once and the schedule starts
            // again from it; only ticks that passed whole count as missed.
            const auto now = Clock::now();
            if (now > next) {
                m_missed += (now - next) / interval;
                next = now;
            }
        }
    } catch (...) {
        reportStop(std::current_exception());
    }
}

} // namespace orlentis
