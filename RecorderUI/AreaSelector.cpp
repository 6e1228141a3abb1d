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

QRectF AreaSelector::finishedRect(const QRectF& drawn, double pixelRatio)
{
    // An edge that lands on a pixel's border but for rounding (a third of a
    // point at 1.5) stays on it.
    constexpr double slack = 1e-6;
    const auto down = [&](double points) { return std::floor(points * pixelRatio + slack); };
    const auto up = [&](double points) { return std::ceil(points * pixelRatio - slack); };
    const double left = down(drawn.left());
    const double top = down(drawn.top());
    return QRectF(left, top, up(drawn.right()) - left, up(drawn.bottom()) - top);
}

} // namespace orlentis
