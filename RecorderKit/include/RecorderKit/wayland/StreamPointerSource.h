// The pointer as a Wayland desktop's screen stream reports it beside the
// picture (the portal's metadata cursor mode): its place and its image, for
// the pointer event recorder. Button presses are out of any client's reach
// there, so none are recorded.
#pragma once

#include "RecorderKit/PointerSource.h"
#include "RecorderKit/wayland/PipeWireStream.h"

#include <mutex>

namespace orlentis {

class StreamPointerSource : public PointerSource {
public:
    // `origin`: where the stream's picture lies in the manifest's global
    // points (the picture's top-left corner, y down); `top`: the primary
    // display's height there, to turn y upwards; `scale`: the picture's
    // pixels per point (the stream tells the pointer and its image in pixels).
    StreamPointerSource(QPointF origin, double top, double scale = 1.0);

    // From the stream's thread.
    void update(const PipeWireStream::CursorUpdate& update);

    std::optional<QPointF> location() override;
    std::optional<CursorImage> cursor() override;
    void startButtons(ButtonHandler) override { }
    void stopButtons() override { }

private:
    const QPointF m_origin;
    const double m_top;
    const double m_scale;
    std::mutex m_mutex;
    std::optional<QPointF> m_location;
    std::optional<CursorImage> m_cursor;
    uint64_t m_serial = 0;
};

} // namespace orlentis
