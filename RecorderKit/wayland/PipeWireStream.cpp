/*
 * Receives a shared screen as a PipeWire video stream and hands its pictures on, each copied into
 * a pooled buffer and stamped with a time. The constructor builds loop, context, connection,
 * registry and stream in that order and throws if one it needs fails. From then on the work
 * happens in callbacks on the loop's thread: one settles the format, another drains the queued
 * buffers, and the newest picture goes through crop, copy and handler. State changes, registry
 * news and connection errors meet in one function that reports the end at most once. stop()
 * silences the handlers, and the teardown frees everything in reverse order.
 */
#include "RecorderKit/wayland/PipeWireStream.h"

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "MediaKit/PipeWireLoop.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <vector>

namespace orlentis {

namespace {

// Linear means plain rows one after another. The copy in take() relies on it, as it finds a pixel
// by offset and stride alone.
constexpr uint64_t linearModifier = 0; // DRM_FORMAT_MOD_LINEAR

// One pool buffer: a picture, lent to the encoder until it is done.
struct Slot {
    media::Picture picture;
    // Set on the stream's thread by freeSlot() and cleared by whichever thread drops the last
    // reference to the picture, hence atomic.
    std::atomic<bool> lent {false};
};

} // namespace

// PipeWire holds this object's address as the data of its callbacks, so it must not move or go
// away while a listener is registered.
struct PipeWireStream::Impl {
    PipeWireStream* owner = nullptr;
    Options options;
    FrameHandler onFrame;
    EndHandler onEnd;
    FormatHandler onFormat;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    spa_hook streamListener {};
    spa_hook coreListener {};
    spa_hook registryListener {};
    uint32_t nodeID = 0;
    bool nodeSeen = false;
    // The number of the sync asked for in the constructor, which onCoreDone() waits for; -1 while
    // none was asked.
    int registrySync = -1;

    // On the stream's thread only.
    spa_video_info_raw format {};
    bool negotiated = false;
    bool usesDmabuf = false;
    // Grows on demand up to options.poolSize and does not shrink. The slots are shared because a
    // picture still held by the encoder may outlive this object.
    std::vector<std::shared_ptr<Slot>> pool;

    // Turned off by stop(); the callbacks then still return their buffers but hand no picture,
    // pointer or end on.
    std::atomic<bool> running {true};
    std::atomic<bool> ended {false};

    // Everything made so far, also after a constructor that gave up half way.
    ~Impl()
    {
        // The loop is the first thing the constructor makes, so without it there is nothing else
        // to free.
        if (!loop)
            return;
        pw_thread_loop_lock(loop);
        if (stream) {
            // The listener goes before the disconnect: otherwise the change to unconnected would
            // come back to onStateChanged() and be reported as the desktop ending the stream.
            spa_hook_remove(&streamListener);
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
        }
        if (registry) {
            spa_hook_remove(&registryListener);
            // The registry is a proxy on the connection, so it has to go while the connection
            // still exists.
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        // The lock must be free before the stop, which waits for the loop's thread to finish; that
        // thread needs the lock to get there. The context then goes before the loop it was built
        // on.
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }

    void end(const QString& reason)
    {
        // The exchange lets one caller through. If the node is removed and the stream then turns
        // unconnected, the first reason is reported and the second is swallowed.
        if (!running || ended.exchange(true))
            return;
        if (onEnd)
            onEnd(reason);
    }

    // Builds one offered format. The result lies in the memory behind the builder, so that buffer
    // must last until the stream has been connected; two calls on one builder put their results
    // one behind the other.
    static const spa_pod* buildFormat(spa_pod_builder* b, int maxFps, bool dmabuf)
    {
        spa_pod_frame frame;
        spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
        spa_rectangle minSize = SPA_RECTANGLE(1, 1);
        spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
        // A rate of 0/1 asks for a variable one, with pictures coming as the screen changes; the
        // maximum rate is what limits it. With maxFps 60 that limit may be settled anywhere from
        // 1/1 to 60/1, and 60/1 is preferred.
        spa_fraction variable = SPA_FRACTION(0, 1);
        spa_fraction anyRate = SPA_FRACTION(1000, 1);
        spa_fraction rate = SPA_FRACTION(uint32_t(maxFps), 1);
        spa_fraction slowest = SPA_FRACTION(1, 1);
        spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        // The first value of a choice is its default and the others are the alternatives, so BGRx
        // stands twice: five entries for four formats. Keep the list in step with pixelFormat(),
        // as a format it does not know is refused in onParamChanged().
        spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
            0);
        if (dmabuf) {
            // Mandatory, so that a source which cannot meet the modifier does not match this offer
            // and falls through to the one without it.
            spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
            spa_pod_builder_long(b, int64_t(linearModifier));
        }
        spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&variable, &variable, &anyRate),
            SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &rate), 0);
        return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
    }

    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
    {
        auto* self = static_cast<Impl*>(data);
        if (state == PW_STREAM_STATE_ERROR)
            self->end(QStringLiteral("The screen stream failed: %1").arg(QString::fromUtf8(error ? error : "unknown error")));
        // Also a stream that never got to its first picture: the desktop can
        // take the source away while the stream is still being set up.
        else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
            self->end(QStringLiteral("The desktop ended the screen stream."));
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<Impl*>(data);
        // A null param means the format was taken away; the last one stays in place until another
        // arrives.
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info {};
        if (spa_format_video_raw_parse(param, &info) < 0 || !pixelFormat(info.format))
            return;
        self->format = info;
        self->negotiated = true;
        // Of the two offers just the dmabuf one names a modifier, so this flag tells which of them
        // was chosen.
        self->usesDmabuf = (info.flags & SPA_VIDEO_FLAG_MODIFIER) != 0;

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // One bit per memory type, as the data type is asked for as a set of flags.
        const int dataTypes = self->usesDmabuf ? (1 << SPA_DATA_DmaBuf) : ((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
        const spa_pod* params[4];
        // These are the buffers shared with the compositor, 4 by preference and 2 to 16 accepted.
        // They are apart from our own pool, whose size is options.poolSize.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        uint32_t count = 3;
        // The pointer is asked for when somebody listens for it. Room for a 64 by 64 image is
        // preferred, which is 64 * 64 * 4 = 16384 bytes besides the two headers; anything from 1
        // by 1 to 256 by 256 is accepted.
        if (self->options.onCursor) {
            params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta,
                SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
                SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64)), int(cursorMetaSize(1)), int(cursorMetaSize(256)))));
        }
        pw_stream_update_params(self->stream, params, count);
        // The size of the whole stream, before take() applies either of its crops.
        if (self->onFormat)
            self->onFormat(QSize(int(info.size.width), int(info.size.height)));
    }

    // A buffer no picture is using, laid out for `format` at `size` (with
    // the room the encoder's scaler reads past a row's end).
    std::shared_ptr<Slot> freeSlot(media::PixelFormat format, QSize size)
    {
        for (const auto& slot : pool) {
            // The exchange tests and claims in one step: a slot that was already lent stays lent
            // and the search goes on. A claimed slot is laid out again, since crop or format may
            // have changed since its last use.
            if (!slot->lent.exchange(true)) {
                slot->picture.allocate(format, size.width(), size.height());
                return slot;
            }
        }
        // With every slot lent and the pool full the caller gets nothing and counts a dropped
        // picture. A poolSize of 0 or less works as 1.
        if (int(pool.size()) >= std::max(1, options.poolSize))
            return nullptr;
        auto slot = std::make_shared<Slot>();
        slot->lent = true;
        slot->picture.allocate(format, size.width(), size.height());
        pool.push_back(slot);
        return slot;
    }

    static constexpr size_t cursorMetaSize(size_t side)
    {
        return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + side * side * 4;
    }

    // How long a picture may take from the compositor to us (seconds).
    static constexpr double maximumTransit = 10.0;

    // Whether `buffer` carries a new picture (a buffer may bring only a
    // pointer update, or be marked damaged).
    static bool hasPicture(spa_buffer* buffer)
    {
        if (buffer->n_datas < 1)
            return false;
        const spa_data& plane = buffer->datas[0];
        // An empty chunk is a buffer that brings metadata alone, such as a pointer update.
        if (!plane.chunk || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return false;
        const auto* header = static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        // The header is optional metadata; without one the chunk's own flags decide.
        return !header || !(header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    }

    // The pointer of every buffer, in order (a new cursor image may come
    // with an older one), and the newest buffer's picture, copied out; the
    // buffers go back at once. A picture in an older buffer of the same
    // batch is one the desktop delivered and the recording never gets: it
    // counts as dropped.
    static void onProcess(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* newest = nullptr;
        // Each buffer goes back exactly once: an older one when the next is found, the last one at
        // the end. With a picture in A, a pointer update alone in B and a picture in C, all three
        // pointers are read, A counts as dropped, B does not, and C is copied.
        while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream)) {
            if (newest) {
                if (self->running && self->negotiated && hasPicture(newest->buffer))
                    ++self->owner->m_dropped;
                pw_stream_queue_buffer(self->stream, newest);
            }
            newest = next;
            if (self->running && self->options.onCursor)
                self->takeCursor(next->buffer);
        }
        if (!newest)
            return;
        if (self->running && self->negotiated)
            self->take(newest->buffer);
        pw_stream_queue_buffer(self->stream, newest);
    }

    void takeCursor(spa_buffer* buffer)
    {
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        if (!meta || !meta->data)
            return;
        if (auto update = readCursor(meta->data, meta->size))
            options.onCursor(*update);
    }

    // Runs while the buffer is still dequeued, so its memory may be read until this returns. The
    // picture handed on must therefore hold a copy and no pointer into the buffer.
    void take(spa_buffer* buffer)
    {
        // Taken before anything else, so the time spent on mapping and copying does not make the
        // picture look later.
        const double arrived = PauseClock::hostNow();
        if (!hasPicture(buffer))
            return;
        spa_data& plane = buffer->datas[0];
        const auto* header = static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));

        int width = int(format.size.width);
        int height = int(format.size.height);
        // Without a usable stride the rows are taken as packed. The whole stream's width counts
        // here, not the cropped one.
        const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
        QRect area(0, 0, width, height);
        if (const auto* crop = static_cast<const spa_meta_region*>(spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            const QRect cropped(crop->region.position.x, crop->region.position.y, int(crop->region.size.width), int(crop->region.size.height));
            // A crop that is empty or reaches outside the picture is ignored and the whole picture
            // used.
            if (cropped.isValid() && area.contains(cropped))
                area = cropped;
        }
        // Our own crop counts from the corner of the compositor's. With an area at (10, 20) of 800
        // by 600 and a crop at (100, 50) of 400 by 301, the result lies at (110, 70), and its
        // height becomes 300 below.
        if (!options.crop.isEmpty())
            area = QRect(area.topLeft() + options.crop.topLeft(), options.crop.size()).intersected(area);
        // Even sizes, as the encoder needs them.
        area.setWidth(area.width() & ~1);
        area.setHeight(area.height() & ~1);
        // Crops that do not overlap leave an empty area. Such a picture counts neither as
        // delivered nor as dropped.
        if (area.width() < 2 || area.height() < 2)
            return;
        // One past the last byte the copy reads. QRect's bottom() and right() name the last row
        // and column themselves: a full 1920 by 1080 picture with stride 7680 and offset 0 gives
        // 7680 * 1079 + 1920 * 4 = 8294400.
        const size_t end = size_t(plane.chunk->offset) + size_t(stride) * size_t(area.bottom()) + size_t(area.right() + 1) * 4;

        const uint8_t* mapped = static_cast<const uint8_t*>(plane.data);
        void* ownMapping = nullptr;
        size_t ownLength = 0;
        if (!mapped && plane.type == SPA_DATA_DmaBuf && plane.fd >= 0) {
            // The mapping starts at the beginning of the file, because mmap takes page-aligned
            // offsets and mapoffset need not be one. The offset is added to the length here and to
            // the pointer afterwards.
            ownLength = size_t(plane.mapoffset) + size_t(plane.maxsize);
            ownMapping = ::mmap(nullptr, ownLength, PROT_READ, MAP_SHARED, int(plane.fd), 0);
            if (ownMapping == MAP_FAILED)
                return;
            mapped = static_cast<const uint8_t*>(ownMapping) + plane.mapoffset;
        }
        // Checked before the first read, as a copy past maxsize would leave the mapped memory. A
        // mapping made here has to be undone on this way out too.
        if (!mapped || end > size_t(plane.maxsize)) {
            if (ownMapping)
                ::munmap(ownMapping, ownLength);
            return;
        }

        const int rowBytes = area.width() * 4;
        // The format can be dereferenced: onParamChanged() accepts no other than those
        // pixelFormat() knows, and nothing gets here before that.
        auto slot = freeSlot(*pixelFormat(format.format), area.size());
        if (!slot) {
            // Dropped instead of waited for, since waiting would hold up the whole loop. There is
            // no return yet because the mapping below must still be released.
            ++owner->m_dropped;
        } else {
            if (plane.type == SPA_DATA_DmaBuf) {
                // Brackets the processor's reads, so that they see what the GPU wrote. A start
                // needs its matching end after the copy.
                dma_buf_sync sync {DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
                ::ioctl(int(plane.fd), DMA_BUF_IOCTL_SYNC, &sync);
            }
            // For an area at (110, 70) with stride 7680 the copy starts 70 * 7680 + 110 * 4 =
            // 538040 bytes after the chunk's offset.
            const uint8_t* first = mapped + plane.chunk->offset + size_t(stride) * size_t(area.y()) + size_t(area.x()) * 4;
            copyRows(slot->picture.plane(0), slot->picture.strides[0], first, stride, rowBytes, area.height());
            if (plane.type == SPA_DATA_DmaBuf) {
                dma_buf_sync sync {DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
                ::ioctl(int(plane.fd), DMA_BUF_IOCTL_SYNC, &sync);
            }
        }
        if (ownMapping)
            ::munmap(ownMapping, ownLength);
        if (!slot)
            return;

        auto picture = std::make_shared<CapturedPicture>();
        picture->format = slot->picture.format;
        picture->width = area.width();
        picture->height = area.height();
        picture->strides[0] = slot->picture.strides[0];
        picture->external = slot->picture.bytes();
        // The deleter is what gives the slot back: it runs when the last holder lets go of the
        // picture. It also holds the slot itself, so the pixels stay valid even after the stream
        // and its pool are gone.
        picture->lender = std::shared_ptr<void>(slot.get(), [slot](void*) { slot->lent = false; });
        // The compositor's own time of the picture when it is on our clock
        // (both are CLOCK_MONOTONIC on Linux); the arrival otherwise. On a
        // loaded machine a picture may reach us a second or more after the
        // compositor made it, never before: a stamp from the future, or from
        // long before, is on another clock.
        double time = arrived;
        // The stamp is in nanoseconds. With an arrival at 500.00 s, a stamp of 498.80 is used,
        // while 500.20 or 489.00 is replaced by the arrival.
        if (header && header->pts > 0) {
            const double stamped = double(header->pts) / 1e9;
            if (stamped <= arrived + 0.05 && stamped > arrived - maximumTransit)
                time = stamped;
        }
        ++owner->m_delivered;
        // Called on the loop's thread with its lock held, which is why stop() can wait for it. A
        // slow handler holds up all other events of the stream.
        if (onFrame)
            onFrame(std::move(picture), time);
    }

    // The portal's node going away ends the stream: the desktop stopped
    // sharing, or its portal backend is gone (the stream itself would only
    // wait to be linked again).
    static void onGlobalRemoved(void* data, uint32_t id)
    {
        auto* self = static_cast<Impl*>(data);
        if (id == self->nodeID)
            self->end(QStringLiteral("The desktop ended the screen stream."));
    }

    static void onGlobal(void* data, uint32_t id, uint32_t, const char*, uint32_t, const spa_dict*)
    {
        auto* self = static_cast<Impl*>(data);
        // The nodes that already exist are announced before the answer to the sync, so this is
        // settled when onCoreDone() looks at it.
        if (id == self->nodeID)
            self->nodeSeen = true;
    }

    // Every node there was when the registry was asked has been listed: a
    // node not among them went before the stream could reach it (the
    // desktop stopped sharing while the recording was being set up).
    static void onCoreDone(void* data, uint32_t id, int seq)
    {
        auto* self = static_cast<Impl*>(data);
        if (id == PW_ID_CORE && seq == self->registrySync && !self->nodeSeen)
            self->end(QStringLiteral("The desktop ended the screen stream."));
    }

    static void onCoreError(void* data, uint32_t id, int, int res, const char* message)
    {
        auto* self = static_cast<Impl*>(data);
        // A broken pipe on the core is the connection itself going away. Other core errors are
        // passed over; a failure of the stream arrives through onStateChanged().
        if (id == PW_ID_CORE && res == -EPIPE)
            self->end(QStringLiteral("The connection to PipeWire was lost."));
    }
};

std::optional<media::PixelFormat> PipeWireStream::pixelFormat(uint32_t spaVideoFormat)
{
    switch (spaVideoFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
        return media::PixelFormat::bgrx;
    case SPA_VIDEO_FORMAT_BGRA:
        return media::PixelFormat::bgra;
    case SPA_VIDEO_FORMAT_RGBx:
        return media::PixelFormat::rgbx;
    case SPA_VIDEO_FORMAT_RGBA:
        return media::PixelFormat::rgba;
    default:
        return std::nullopt;
    }
}

// The answer has four forms: nothing when there is no valid pointer data, an update without an
// image when the old one stays, one with a null image when the pointer is hidden, and one with a
// new image.
std::optional<PipeWireStream::CursorUpdate> PipeWireStream::readCursor(const void* meta, size_t size)
{
    if (!meta || size < sizeof(spa_meta_cursor))
        return std::nullopt;
    const auto* cursor = static_cast<const spa_meta_cursor*>(meta);
    if (!spa_meta_cursor_is_valid(cursor))
        return std::nullopt;
    CursorUpdate update;
    update.position = QPoint(cursor->position.x, cursor->position.y);
    // The bitmap's header must lie behind the cursor's and end within the metadata, or reading it
    // would go out of bounds.
    if (cursor->bitmap_offset < sizeof(spa_meta_cursor) || size_t(cursor->bitmap_offset) + sizeof(spa_meta_bitmap) > size)
        return update; // the same image as before
    const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(static_cast<const uint8_t*>(meta) + cursor->bitmap_offset);
    if (bitmap->format == SPA_VIDEO_FORMAT_UNKNOWN)
        return update;
    update.hotspot = QPoint(cursor->hotspot.x, cursor->hotspot.y);
    const int width = int(bitmap->size.width);
    const int height = int(bitmap->size.height);
    if (bitmap->offset < sizeof(spa_meta_bitmap) || width <= 0 || height <= 0) {
        update.image = QImage(); // no image: the pointer is hidden
        return update;
    }
    QImage::Format format = QImage::Format_Invalid;
    switch (bitmap->format) {
    case SPA_VIDEO_FORMAT_BGRA:
        format = QImage::Format_ARGB32;
        break; // B, G, R, A in memory on little-endian
    case SPA_VIDEO_FORMAT_RGBA:
        format = QImage::Format_RGBA8888;
        break;
    case SPA_VIDEO_FORMAT_BGRx:
        format = QImage::Format_RGB32;
        break;
    case SPA_VIDEO_FORMAT_RGBx:
        format = QImage::Format_RGBX8888;
        break;
    default:
        return update; // a layout we do not read: the old image stays
    }
    const int stride = bitmap->stride > 0 ? bitmap->stride : width * 4;
    const size_t start = size_t(cursor->bitmap_offset) + bitmap->offset;
    // The last row needs its pixels but not its padding. An image of 64 by 64 with stride 256
    // needs 256 * 63 + 256 = 16384 bytes from its start.
    if (stride < width * 4 || start + size_t(stride) * size_t(height - 1) + size_t(width) * 4 > size)
        return update;
    // The view borrows the buffer's memory, which goes back to the compositor soon. The conversion
    // makes the copy that outlives it, as none of the four source formats is the target format.
    const QImage view(static_cast<const uint8_t*>(meta) + start, width, height, stride, format);
    update.image = view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return update;
}

void PipeWireStream::copyRows(uint8_t* target, int targetStride, const uint8_t* source, int stride, int rowBytes, int height)
{
    // With no padding on either side the picture is one block. Otherwise each row is copied alone:
    // with a stride of 7936 and rows of 7680 bytes, 256 bytes of padding are skipped per row.
    // Neither stride may be smaller than a row.
    if (stride == rowBytes && targetStride == rowBytes) {
        std::memcpy(target, source, size_t(rowBytes) * size_t(height));
        return;
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(target + size_t(row) * size_t(targetStride), source + size_t(row) * size_t(stride), size_t(rowBytes));
}

// Throws PortalError when a step fails; the members made so far are then freed by ~Impl, as this
// class's own destructor does not run for a half-built object. The caller keeps its descriptor.
// Handlers may be called from the loop's thread before the constructor has returned.
PipeWireStream::PipeWireStream(int fd, uint32_t nodeID, Options options, FrameHandler onFrame, EndHandler onEnd, FormatHandler onFormat)
    : d(std::make_unique<Impl>())
{
    media::initPipeWire();
    d->owner = this;
    d->options = options;
    d->onFrame = std::move(onFrame);
    d->onEnd = std::move(onEnd);
    d->onFormat = std::move(onFormat);

    // Static because PipeWire keeps a pointer to the table of callbacks and does not copy it.
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events {};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &Impl::onStateChanged;
        events.param_changed = &Impl::onParamChanged;
        events.process = &Impl::onProcess;
        return events;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events {};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = &Impl::onGlobal;
        events.global_remove = &Impl::onGlobalRemoved;
        return events;
    }();
    static const pw_core_events coreEvents = [] {
        pw_core_events events {};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = &Impl::onCoreError;
        events.done = &Impl::onCoreDone;
        return events;
    }();

    const auto failure = [](const QString& details) {
        return PortalError(QStringLiteral("The screen stream could not be opened."), details);
    };
    d->loop = pw_thread_loop_new("orlentis-screen", nullptr);
    if (!d->loop)
        throw failure(QStringLiteral("pw_thread_loop_new failed"));
    // Made before the loop's thread runs, so it needs no lock yet.
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context)
        throw failure(QStringLiteral("pw_context_new failed"));
    if (pw_thread_loop_start(d->loop) < 0)
        throw failure(QStringLiteral("pw_thread_loop_start failed"));

    // Held until the stream is connected, so that no callback sees the fields half set, such as
    // registrySync before the sync's number is stored.
    pw_thread_loop_lock(d->loop);
    // PipeWire closes the socket it is given: it gets a copy of ours.
    const int ownFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    d->core = ownFd >= 0 ? pw_context_connect_fd(d->context, ownFd, nullptr, 0) : nullptr;
    if (!d->core) {
        // Read before the unlock, which could overwrite it. It covers a failed copy of the
        // descriptor as well as a failed connection.
        const int error = errno;
        // Every throw from here on has to unlock first: ~Impl releases just the lock it takes
        // itself, and would otherwise wait for a thread that cannot go on.
        pw_thread_loop_unlock(d->loop);
        throw failure(QStringLiteral("pw_context_connect_fd: %1").arg(QString::fromUtf8(std::strerror(error))));
    }
    pw_core_add_listener(d->core, &d->coreListener, &coreEvents, d.get());
    d->nodeID = nodeID;
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    // Without a registry the stream still opens, but a node that is missing or removed is then not
    // noticed through it.
    if (d->registry) {
        pw_registry_add_listener(d->registry, &d->registryListener, &registryEvents, d.get());
        d->registrySync = pw_core_sync(d->core, PW_ID_CORE, 0);
    }
    d->stream = pw_stream_new(d->core, "Orlentis screen",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!d->stream) {
        pw_thread_loop_unlock(d->loop);
        throw failure(QStringLiteral("pw_stream_new failed"));
    }
    pw_stream_add_listener(d->stream, &d->streamListener, &streamEvents, d.get());

    uint8_t buffer[2048];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    // Keeps the range in buildFormat() in order, whose lower end is 1: a maxFps of 0 becomes 1.
    const int maxFps = std::clamp(options.maxFps, 1, 1000);
    // Linear dmabufs first, which a GPU desktop may hand out without a copy
    // of its own; shared memory otherwise.
    const spa_pod* params[2] = {Impl::buildFormat(&b, maxFps, true), Impl::buildFormat(&b, maxFps, false)};
    // Real-time processing is not asked for, so onProcess() runs on the loop's thread like the
    // other callbacks. The plain fields of Impl and the lock in stop() depend on that.
    const int connected = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, nodeID,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 2);
    pw_thread_loop_unlock(d->loop);
    if (connected < 0)
        throw failure(QStringLiteral("pw_stream_connect: %1").arg(QString::fromUtf8(spa_strerror(connected))));
}

PipeWireStream::~PipeWireStream()
{
    // Silences the handlers first; the PipeWire objects are freed afterwards, when the Impl is
    // destroyed.
    if (d->loop)
        stop();
}

// The stream stays connected and its buffers keep going round, but no picture, pointer update or
// end is reported once this has returned. It may be called more than once, as the destructor calls
// it again.
void PipeWireStream::stop()
{
    // Taking the loop's lock waits for a picture being handed on.
    pw_thread_loop_lock(d->loop);
    d->running = false;
    pw_thread_loop_unlock(d->loop);
}

} // namespace orlentis
