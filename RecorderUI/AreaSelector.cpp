#include "RecorderUI/AreaSelector.h"

#include "OrlentisCore/MainTask.h"

#include <cmath>

namespace orlentis {
namespace {

class CancellingSelector : public AreaSelector {
public:
    QFuture<std::optional<AreaSelection>> run() override { return readyFuture(std::optional<AreaSelection>()); }
};

} // namespace

std::unique_ptr<AreaSelector> AreaSelector::cancelling()
{
    return std::make_unique<CancellingSelector>();
}

QRectF AreaSelector::finishedRect(const QRectF& drawn)
{
    const double left = std::floor(drawn.left());
    const double top = std::floor(drawn.top());
    return QRectF(left, top, std::ceil(drawn.right()) - left, std::ceil(drawn.bottom()) - top);
}

} // namespace orlentis
