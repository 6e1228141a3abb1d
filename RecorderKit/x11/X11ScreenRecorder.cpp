#include "RecorderKit/x11/X11ScreenRecorder.h"

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/x11/X11CaptureError.h"
#include "RecorderKit/x11/X11PointerSource.h"
#include "OrlentisPlatform/ThreadPriority.h"
#include "OrlentisPlatform/X11Connection.h"

#include <QRect>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <pthread.h>
#include <random>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

namespace orlentis {

// The X side of the grab: its own connection (used by the grab thread only
// once started), the shared-memory segments and the damage tracking.
struct X11ScreenRecorder::Grabber {
    std::shared_ptr<X11Connection> x;
    uint32_t drawable = 0;
    uint32_t window = 0; // for window capture
    QRect region; // in the drawable's coordinates
    QRect damageArea; // in the damaged drawable's coordinates
    uint32_t damage = 0;
    uint8_t damageEvent = 0;
    size_t size = 0; // bytes of one grab buffer (see Segment)
    size_t maxSegments = 1;
    // Window capture: the window got a new off-screen picture (it was
    // resized, or mapped again after being minimised) that is not named yet.
    bool pictureStale = false;
    bool mapped = true;
    // The window was destroyed: its id may name another window from then on,
    // which is never grabbed in its place.
    bool gone = false;
    // Damage reached the region since the last grab; the first grab always
    // delivers a picture.
    bool changed = true;
    // When the newest change since the last grab reached the screen, on the
    // host clock, as its damage report said; none where a change came with
    // no time of its own (a window's new picture, a picture taken again).
    std::optional<double> changedAt;
    bool undated = true;

    // The time to date the next grab by, where there is one.
    std::optional<double> dating() const { return undated ? std::nullopt : changedAt; }
    // When the last grab was asked for: a report older than that is of a
    // change the grab took.
    double lastAsked = -1e300;

    // Shared-memory grab buffers. A grabbed picture borrows its buffer until
    // its track writer has encoded it, so grabs need no copy. The server
    // writes its rows width × 4 bytes apart; each buffer is as large as
    // Picture::allocate() makes one of the picture, so that it also holds the
    // room the converters read behind the last row. Buffers for
    // about a second of pictures are attached at the start, so that no grab
    // waits for the server to attach one (a buffer takes memory only once a
    // grab has used it); with every one of them still out, a frame is
    // dropped rather than waited for.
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

    // Connects (or uses `connection`) and prepares the grab of `setup`'s
    // region or window, with `buffers` shared-memory buffers to start with
    // (at most `maxBuffers`) and, when asked, damage tracking.
    void open(const CaptureSetup& setup, size_t buffers, size_t maxBuffers, bool trackDamage,
        std::shared_ptr<X11Connection> connection = nullptr)
    {
        x = connection ? std::move(connection) : X11Connection::open();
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
        size = bufferSize(region.size());
        maxSegments = std::max(buffers, maxBuffers);

        sharedMemory = x->hasExtension("MIT-SHM");
        if (sharedMemory) {
            attachSegments(buffers);
            // A server that cannot reach our memory (on another machine, or in
            // another IPC namespace) is asked for plain images instead.
            sharedMemory = !segments.empty();
        }
        if (!trackDamage)
            return;

        if (!x->hasExtension("DAMAGE"))
            throw X11Error(QStringLiteral("The X server cannot report screen changes (no DAMAGE extension)."));
        auto* damageVersion = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
        std::free(damageVersion);
        damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
        damage = xcb_generate_id(c);
        const uint32_t damaged = window ? window : drawable;
        // Only the areas that became damaged since the last grab are reported
        // (each grab clears the damage): a program redrawing the same area
        // over and over costs one notice a grab, not one a drawing request.
        if (auto* error = xcb_request_check(c,
                xcb_damage_create_checked(c, damage, damaged, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES)))
            throw failure("damage tracking", error);
    }

    // The bytes of a grab buffer for pictures of `picture`'s size.
    static size_t bufferSize(QSize picture)
    {
        return media::Picture::allocationSize(media::PixelFormat::bgrx, picture.width(), picture.height());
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
        const size_t needed = bufferSize(region.size());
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
        // A window destroyed before these answers had its notice sent ahead
        // of them: the picture just named may be a new window's with its id.
        takeDamage();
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

    // A picture asked of the server and not answered yet.
    struct PendingGrab {
        unsigned int sequence = 0;
        std::shared_ptr<CapturedPicture> picture; // its size, so far
        std::shared_ptr<Segment> segment; // with shared memory
        double asked = 0; // on the host clock
        double time = 0; // the picture's
    };
    std::deque<PendingGrab> pending;
    // The longest a grab's answer was waited for (taken since asked), seconds.
    double longestAnswer = 0;

    // Asks the server for a picture of the region without waiting for it
    // (takeGrabbed() hands it out once answered), so a server that answers
    // late holds up no tick. The picture is stamped `stamp(asked, changed)`,
    // from when it was asked for (the server draws it no earlier) and when
    // its newest change reached the screen (null where that is not known).
    // False when no grab buffer is free.
    template <typename Stamp>
    bool requestGrab(Stamp&& stamp)
    {
        xcb_connection_t* c = x->get();
        PendingGrab grab;
        grab.picture = std::make_shared<CapturedPicture>();
        grab.picture->format = media::PixelFormat::bgrx;
        grab.picture->width = region.width();
        grab.picture->height = region.height();
        grab.picture->strides[0] = region.width() * 4;
        const double changedTime = dating().value_or(0);
        const bool dated = dating().has_value();
        if (sharedMemory) {
            grab.segment = freeSegment();
            if (!grab.segment)
                return false; // every buffer is still being encoded
            grab.asked = PauseClock::hostNow();
            clearDamage(grab.asked);
            grab.sequence = xcb_shm_get_image(c, drawable, int16_t(region.x()), int16_t(region.y()),
                uint16_t(region.width()), uint16_t(region.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, grab.segment->id, 0)
                                .sequence;
        } else {
            if (pending.size() >= maxSegments)
                return false;
            grab.asked = PauseClock::hostNow();
            clearDamage(grab.asked);
            grab.sequence = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(region.x()),
                int16_t(region.y()), uint16_t(region.width()), uint16_t(region.height()), ~0u)
                                .sequence;
        }
        xcb_flush(c);
        grab.time = stamp(grab.asked, dated ? &changedTime : nullptr);
        pending.push_back(std::move(grab));
        return true;
    }

    // Hands the answered pictures to `deliver` (picture, its time), oldest
    // first; with `wait`, every one asked for. Throws when the server refused
    // one (the drawable is gone) or the connection broke.
    template <typename Deliver>
    void takeGrabbed(bool wait, Deliver&& deliver)
    {
        xcb_connection_t* c = x->get();
        while (!pending.empty()) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (wait)
                reply = xcb_wait_for_reply(c, pending.front().sequence, &error);
            else if (!xcb_poll_for_reply(c, pending.front().sequence, &reply, &error))
                return;
            PendingGrab grab = std::move(pending.front());
            pending.pop_front();
            longestAnswer = std::max(longestAnswer, PauseClock::hostNow() - grab.asked);
            if (!reply) {
                if (grab.segment)
                    grab.segment->lent = false;
                if (!error && connectionLost())
                    throw X11Error(QStringLiteral("The connection to the X server was lost."));
                throw failure("a screen grab", error);
            }
            CapturedPicture& picture = *grab.picture;
            if (grab.segment) {
                picture.external = grab.segment->memory;
                picture.lender = std::shared_ptr<void>(grab.segment.get(), [segment = grab.segment](void*) { segment->lent = false; });
            } else {
                // The reply's rows, width × 4 bytes apart, copied into a
                // picture laid out for the converters.
                auto* image = static_cast<xcb_get_image_reply_t*>(reply);
                const uint8_t* data = xcb_get_image_data(image);
                const size_t length = size_t(xcb_get_image_data_length(image));
                picture.allocate(picture.format, picture.width, picture.height);
                const size_t rowBytes = size_t(picture.width) * 4;
                for (int y = 0; y < picture.height; ++y) {
                    uint8_t* row = picture.plane(0) + size_t(y) * size_t(picture.strides[0]);
                    const size_t from = size_t(y) * rowBytes;
                    const size_t taken = from < length ? std::min(rowBytes, length - from) : 0;
                    if (taken > 0)
                        std::memcpy(row, data + from, taken);
                    std::memset(row + taken, 0, rowBytes - taken);
                }
            }
            std::free(reply);
            deliver(std::move(grab.picture), grab.time);
        }
    }

    bool connectionLost() const { return xcb_connection_has_error(x->get()) != 0; }

    // Changes up to here are in the next picture, asked for at `asked`: the
    // server reports only those after it (the request goes before the
    // grab's on the connection).
    void clearDamage(double asked)
    {
        if (damage)
            xcb_damage_subtract(x->get(), damage, XCB_NONE, XCB_NONE);
        changed = false;
        changedAt.reset();
        undated = false;
        lastAsked = asked;
    }

    // The next grab takes the screen again, for a reason of its own.
    void retake()
    {
        changed = true;
        undated = true;
    }

    // Notes a change the server reported at `milliseconds` (its monotonic
    // clock, as the host clock, 32 bits wide: the change came within that
    // millisecond, taken as its middle). A time before the last grab (a
    // change that grab took) or ahead of ours (a server with a clock of its
    // own) dates nothing.
    void noteChange(uint32_t milliseconds)
    {
        const double now = PauseClock::hostNow();
        const auto nowMs = int64_t(std::floor(now * 1000));
        const int64_t ago = int32_t(uint32_t(nowMs) - milliseconds);
        const double at = (double(nowMs - ago) + 0.5) / 1000;
        if (ago < 0 || at < lastAsked)
            return;
        changedAt = std::max(changedAt.value_or(at), at);
    }

    // Whether damage reached the region (or the window got a new picture)
    // since the last grab; throws when the connection broke or the window
    // went away.
    bool takeDamage()
    {
        xcb_connection_t* c = x->get();
        if (connectionLost())
            throw X11Error(QStringLiteral("The connection to the X server was lost."));
        if (gone)
            throw X11Error(QStringLiteral("The recorded window is no longer available."));
        bool damaged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                const QRect area(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                if (area.intersects(damageArea)) {
                    damaged = true;
                    noteChange(notify->timestamp);
                }
            } else if (type == XCB_DESTROY_NOTIFY && window) {
                gone = true;
                std::free(event);
                throw X11Error(QStringLiteral("The recorded window is no longer available."));
            } else if (type == XCB_CONFIGURE_NOTIFY && window) {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                const int width = std::max(2, (configure->width + 2 * configure->border_width) & ~1);
                const int height = std::max(2, (configure->height + 2 * configure->border_width) & ~1);
                if (configure->window == window && (width != region.width() || height != region.height())) {
                    pictureStale = true;
                    damaged = true;
                    undated = true;
                }
            } else if (type == XCB_MAP_NOTIFY && window) {
                if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window) {
                    mapped = true;
                    pictureStale = true;
                    damaged = true;
                    undated = true;
                }
            } else if (type == XCB_UNMAP_NOTIFY && window) {
                if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window)
                    mapped = false;
            } else if (event->response_type == 0) {
                auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
                if (window && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE || error->error_code == XCB_MATCH)) {
                    std::free(event);
                    throw X11Error(QStringLiteral("The recorded window is no longer available."));
                }
            }
            std::free(event);
        }
        changed = changed || damaged;
        return changed;
    }
};

X11ScreenRecorder::X11ScreenRecorder(const CaptureSetup& setup)
    : m_setup(setup)
    , m_grabber(std::make_unique<Grabber>())
{
    // As many grab buffers as the screen writer may hold waiting, and two
    // more for the grab and the encoder at work.
    const size_t frameBytes = size_t(m_setup.configuration.width) * size_t(m_setup.configuration.height) * 4;
    const size_t backlog = size_t(TrackWriter::backlogFrames(int64_t(frameBytes), m_setup.configuration.fps));
    m_grabber->open(m_setup, backlog + 2, backlog + 2, true);
}

X11ScreenRecorder::~X11ScreenRecorder()
{
    stop();
}

X11ScreenRecorder::Stills::Stills(const CaptureSetup& setup, std::shared_ptr<X11Connection> connection)
    : m_setup(setup)
    , m_grabber(std::make_unique<Grabber>())
{
    m_grabber->open(m_setup, 1, 1, false, std::move(connection));
}

X11ScreenRecorder::Stills::~Stills() = default;

std::shared_ptr<const CapturedPicture> X11ScreenRecorder::Stills::grab()
{
    Grabber& g = *m_grabber;
    // A window's off-screen picture is replaced when it is resized or
    // restored: the one named at the last grab may no longer be drawn.
    if (g.window)
        g.nameWindowPixmap();
    std::shared_ptr<CapturedPicture> picture;
    if (!g.requestGrab([](double asked, const double*) { return asked; }))
        throw X11Error(QStringLiteral("The last picture of the screen is still in use."));
    g.takeGrabbed(true, [&picture](std::shared_ptr<CapturedPicture> grabbed, double) { picture = std::move(grabbed); });
    if (!picture)
        throw X11Error(QStringLiteral("The X server gave no picture."));
    return picture;
}

std::shared_ptr<PointerSource> X11ScreenRecorder::pointerSource() const
{
    // A recorded window's picture is its own wherever it lies: the pointer is
    // placed against the window's place at each moment.
    std::optional<uint32_t> window;
    if (m_setup.filter.kind == CaptureFilter::Kind::window)
        window = m_setup.filter.windowID;
    return X11CaptureError::translating([&] { return std::make_shared<X11PointerSource>(window); });
}

void X11ScreenRecorder::start()
{
    m_stopping = false;
    if (m_setup.filter.kind == CaptureFilter::Kind::display) {
        const auto check = [this](const DisplayLayout& layout) {
            if (const std::optional<RecorderError> loss = displayLoss(m_setup, layout))
                reportStop(std::make_exception_ptr(*loss));
        };
        X11DisplayWatch::Follower follower;
        follower.layout = check;
        m_displayWatch = X11CaptureError::translating([&] { return X11DisplayWatch::follow(std::move(follower)); });
        check(m_displayWatch->initial());
    }
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "screen-grab");
        // A tick that waits for the processor is a picture the recording
        // lacks: the grab runs ahead of ordinary work.
        raisePictureThreadPriority();
        run();
    });
}

void X11ScreenRecorder::stop()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_displayWatch.reset();
    if (m_thread.joinable())
        m_thread.join();
}

void X11ScreenRecorder::reportStop(std::exception_ptr error)
{
    if (m_stopping || m_reported.exchange(true))
        return;
    if (onUnexpectedStop)
        onUnexpectedStop(X11CaptureError::translated(error));
}

std::optional<ScreenCapture::Activity> X11ScreenRecorder::activity() const
{
    Activity activity;
    activity.ticks = m_ticks;
    activity.changed = m_changedTicks;
    activity.grabsAsked = m_grabsAsked;
    activity.grabsAnswered = m_delivered;
    activity.refused = m_refused;
    activity.longestTickGap = m_longestTickGap;
    activity.longestTickGapEnd = m_longestTickGapEnd;
    activity.latestTick = m_latestTick;
    activity.longestAnswer = m_longestAnswer;
    return activity;
}

void X11ScreenRecorder::run()
{
    using Clock = std::chrono::steady_clock;
    const double frameDuration = 1.0 / std::max(1, m_setup.configuration.fps);
    // The beat: frame k of the recording is frameDuration × k after the
    // first tick (whose grab is the recording's first picture, stamped when
    // it ran), on the steady clock and on the host clock alike, and tick k
    // is due then. A picture is dated by when its newest change reached the
    // screen, where the server said when, on one of the two slots around it,
    // the later the more likely the nearer it is (a change is dated within a
    // slot, and on average when it came, whatever the phase of the changes
    // against the beat, as a sound track's are); else by its tick's frame,
    // or, where the grab was asked for whole frames after it (a process
    // starved or stopped on a busy machine), by the last frame begun by
    // then: a change it took is dated within a frame of when it was on the
    // screen, however late the tick ran. Pictures lie whole frames apart or
    // more, on slots of the beat, as players and muxers take a track's
    // pictures without complaint.
    auto origin = Clock::now();
    double hostOrigin = PauseClock::hostNow();
    int64_t tick = 0;
    const int perFrame = slotsPerFrame(m_setup.configuration.fps);
    const double slotDuration = frameDuration / perFrame;
    int64_t lastSlot = -perFrame; // the last picture's
    std::minstd_rand dither(1);
    std::uniform_real_distribution<double> slotShare(0.0, 1.0);
    const auto due = [&](int64_t k) {
        return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(k) * frameDuration));
    };
    double lastTickAt = 0;
    Grabber& g = *m_grabber;
    const auto deliver = [&](std::shared_ptr<CapturedPicture> picture, double time) {
        ++m_delivered;
        // The grab cleared the change record: a picture the writer dropped
        // is taken again, or the track would end on the one before it.
        if (!m_screen->append(MediaSample::video(std::move(picture), time, frameDuration))) {
            g.retake();
            ++m_refused;
        }
    };
    const auto takeGrabbed = [&](bool wait) {
        for (;;) {
            try {
                g.takeGrabbed(wait, deliver);
                m_longestAnswer = g.longestAnswer;
                return;
            } catch (const X11Error&) {
                if (!g.window || g.connectionLost())
                    throw;
                // The window changed its picture before we heard of it: that
                // grab is lost and the next tick takes the new picture.
                g.followWindow();
                g.retake();
                ++m_missed;
            }
        }
    };
    try {
        while (!m_stopping) {
            {
                std::unique_lock lock(m_wakeMutex);
                if (m_wake.wait_until(lock, due(tick), [this] { return m_stopping.load(); }))
                    break;
            }
            const auto ranAt = Clock::now();
            const double tickAt = PauseClock::hostNow();
            if (tick == 0) {
                origin = ranAt;
                hostOrigin = tickAt;
            }
            noteTick(tick == 0 ? 0 : tickAt - lastTickAt, tickAt, std::chrono::duration<double>(ranAt - due(tick)).count());
            lastTickAt = tickAt;
            takeGrabbed(false);
            const FrameStatus status = g.takeDamage() ? FrameStatus::complete : FrameStatus::idle;
            if (g.window && g.pictureStale && g.mapped) {
                try {
                    g.followWindow();
                } catch (const X11Error&) {
                    if (g.gone)
                        throw;
                    // Unmapped again meanwhile: named when it comes back.
                }
            }
            if (isCompleteFrame(status)) {
                ++m_changedTicks;
                int64_t frame = 0;
                const auto stamp = [&](double asked, const double* changedAt) {
                    frame = std::max(tick, int64_t(std::floor((asked - hostOrigin) / frameDuration)));
                    const int64_t slot = changedAt
                        ? int64_t(std::ceil((*changedAt - hostOrigin) / slotDuration - slotShare(dither)))
                        : frame * perFrame;
                    lastSlot = std::max(slot, lastSlot + perFrame);
                    return hostOrigin + double(lastSlot) * slotDuration;
                };
                if (g.requestGrab(stamp)) {
                    ++m_grabsAsked;
                    // A grab asked for past its tick's frame took a later one.
                    m_missed += std::max<int64_t>(0, frame - tick);
                    tick = frame;
                } else {
                    ++m_missed;
                }
            }
            ++tick;
            // A tick that comes late is taken at once; ticks that passed
            // whole meanwhile count as missed.
            const auto now = Clock::now();
            if (now > due(tick)) {
                const auto behind = int64_t((now - due(tick)) / std::chrono::duration<double>(frameDuration));
                m_missed += behind;
                tick += behind;
            }
        }
        takeGrabbed(true);
    } catch (...) {
        reportStop(std::current_exception());
    }
}

int X11ScreenRecorder::slotsPerFrame(int fps)
{
    fps = std::max(1, fps);
    for (int perFrame = 200 / fps; perFrame > 1; --perFrame) {
        if (600 % (fps * perFrame) == 0)
            return perFrame;
    }
    return 1;
}

void X11ScreenRecorder::noteTick(double gap, double at, double lateness)
{
    ++m_ticks;
    if (gap > m_longestTickGap) {
        m_longestTickGap = gap;
        m_longestTickGapEnd = at;
    }
    m_latestTick = std::max(m_latestTick.load(), lateness);
}

} // namespace orlentis
