#include "RecorderUI/AreaSelector.h"

#include "OrlentisCore/MainTask.h"

#include <algorithm>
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

QRect AreaSelector::draggedRect(QPointF start, QPointF end, QSizeF bounds, double pixelRatio)
{
    if (!(pixelRatio > 0))
        pixelRatio = 1;
    // A point on a pixel's border but for rounding stays on it.
    constexpr double slack = 1e-6;
    const auto side = [&](double from, double to, double limit) {
        const double last = std::floor(std::max(0.0, limit) * pixelRatio + slack);
        const auto border = [&](double points) { return std::clamp(std::round(points * pixelRatio), 0.0, last); };
        const double a = border(from);
        const double b = border(to);
        const int length = int(std::abs(b - a)) & ~1;
        return b >= a ? std::pair(int(a), length) : std::pair(int(a) - length, length);
    };
    const auto [left, width] = side(start.x(), end.x(), bounds.width());
    const auto [top, height] = side(start.y(), end.y(), bounds.height());
    return QRect(left, top, width, height);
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
