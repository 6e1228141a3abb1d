// A PipeWire video stream from the screen-cast portal's remote, read on a
// thread of its own. It accepts shared-memory buffers and dmabufs with the
// linear (mappable) layout, in the 32-bit RGB layouts screen casts use
// (BGRx, RGBx, BGRA, RGBA), and hands each new picture on with its stream
// time on the host clock. The compositor sends a picture only when the
// screen changed. Pictures are copied out of the stream's buffers at once
// (optionally cropped) into a bounded pool of our own, so that a slow
// encoder never holds the compositor's buffers.
#pragma once

#include "RecorderKit/MediaSample.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

class PipeWireStream {
public:
    // A new picture and its time (host-clock seconds), on the stream's thread.
    using FrameHandler = std::function<void(std::shared_ptr<CapturedPicture> picture, double time)>;
    // The stream failed or ended, on the stream's thread; called at most once.
    using EndHandler = std::function<void(const QString& reason)>;
    // The picture size was agreed (and changed, for a resized window), on
    // the stream's thread.
    using FormatHandler = std::function<void(QSize size)>;

    // The pointer as the stream's metadata carries it beside the picture.
    struct CursorUpdate {
        QPoint position; // in the picture's pixels
        // A new cursor image (premultiplied ARGB) and its hot spot; absent
        // when the image did not change. A null image: the pointer is hidden.
        std::optional<QImage> image;
        QPoint hotspot;
    };
    // A pointer update, on the stream's thread.
    using CursorHandler = std::function<void(const CursorUpdate& update)>;

    struct Options {
        int maxFps = 60;
        // Pointer metadata to ask for and hand on (the portal's metadata cursor mode).
        CursorHandler onCursor;
        // Part of each picture to keep, in its pixels; empty keeps all of it.
        QRect crop;
        // Pictures that may wait for the encoder at once; a new one beyond
        // that is dropped and counted.
        int poolSize = 8;
    };

    // Connects to the remote `fd` (PipeWire gets a copy of its own) and to
    // node `nodeID`; pictures are handed on from then until stop(). Throws
    // PortalError.
    PipeWireStream(int fd, uint32_t nodeID, Options options, FrameHandler onFrame, EndHandler onEnd, FormatHandler onFormat = {});
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Hands nothing on from now on; waits for a picture being handed on.
    void stop();

    int64_t framesDelivered() const { return m_delivered; }
    // Pictures the desktop delivered that were not handed on: those that
    // came while every pool buffer still waited for the encoder, and those
    // a newer picture overtook before the stream's thread got to them.
    int64_t framesDropped() const { return m_dropped; }

    // The picture layout of a PipeWire video format; absent for the layouts
    // we do not take.
    static std::optional<media::PixelFormat> pixelFormat(uint32_t spaVideoFormat);
    // The pointer update of a cursor metadata block of `size` bytes (its
    // bitmap inside it); absent when it carries no new pointer data.
    static std::optional<CursorUpdate> readCursor(const void* meta, size_t size);
    // Copies `height` rows of `rowBytes` from `source` (rows `stride` apart)
    // into `target` (rows `targetStride` apart).
    static void copyRows(uint8_t* target, int targetStride, const uint8_t* source, int stride, int rowBytes, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<int64_t> m_delivered {0};
    std::atomic<int64_t> m_dropped {0};
};

} // namespace orlentis
