// Zoom records and their JSON form, and the zoom curve.
#include "EditorKit/ZoomSegment.h"

#include "RecordingBundle/JsonCoding.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

// --- ZoomSegment ----------------------------------------------------------

QJsonObject ZoomSegment::Focus::toJson() const
{
    // The case name is the only key and its value holds the payload, with the point wrapped in
    // "_0". fromJson() unwraps the same nesting, so both must change together.
    if (kind == Kind::followPointer)
        return {{"followPointer", QJsonObject()}};
    return {{"point", QJsonObject {{"_0", QJsonObject {{"x", point.x}, {"y", point.y}}}}}};
}

ZoomSegment::Focus ZoomSegment::Focus::fromJson(const QJsonObject& object)
{
    const QString name = json::singleCase(object, {"followPointer", "point"});
    const QJsonObject payload = json::object(object, name);
    if (name == QLatin1String("followPointer"))
        return followPointer();
    const QJsonObject point = json::object(payload, "_0");
    return at({json::number(point, "x"), json::number(point, "y")});
}

size_t qHash(const ZoomSegment::Focus& focus, size_t seed)
{
    // The point is left out when following the pointer, so such values hash alike whatever point
    // they hold.
    return focus.kind == ZoomSegment::Focus::Kind::followPointer ? qHashMulti(seed, 0)
                                                                 : qHashMulti(seed, 1, focus.point);
}

QJsonObject ZoomSegment::toJson() const
{
    return {
        {"id", json::uuidString(id)},
        {"start", start},
        {"end", end},
        {"scale", scale},
        {"focus", focus.toJson()},
    };
}

ZoomSegment ZoomSegment::fromJson(const QJsonObject& object)
{
    return ZoomSegment(json::uuid(object, "id"), json::number(object, "start"), json::number(object, "end"),
        json::number(object, "scale"), Focus::fromJson(json::object(object, "focus")));
}

size_t qHash(const ZoomSegment& z, size_t seed) { return qHashMulti(seed, z.id, z.start, z.end, z.scale, z.focus); }

size_t qHash(const ZoomState& s, size_t seed) { return qHashMulti(seed, s.scale, s.center, s.amount); }

// --- ZoomCurve ----------------------------------------------------------------

double ZoomCurve::amount(double time, const ZoomSegment& zoom)
{
    // Both ends are exclusive, and the negated test also turns away NaN times and empty or
    // reversed segments, so the length below is positive.
    if (!(zoom.start < time && time < zoom.end))
        return 0;
    // A segment shorter than two full ramps gives half its length to each, so it still reaches its
    // peak, at the midpoint. The smaller distance to either end drives the ease, which makes
    // zooming out mirror zooming in.
    const double ramp = std::min((zoom.end - zoom.start) / 2, ZoomCurve::ramp);
    return ease(std::min(time - zoom.start, zoom.end - time) / ramp);
}

double ZoomCurve::ease(double u)
{
    // Between the ramps amount() passes ratios above 1; clamping them holds the zoom at its full
    // value.
    u = std::clamp(u, 0.0, 1.0);
    // A critically damped step, stopped at u = 1 and rescaled so that it
    // reaches exactly 1 there: the divisor is 1 − 8·e^−7.
    return (1 - (1 + 7 * u) * std::exp(-7 * u)) / 0.9927049442755639;
}

NormalizedPoint ZoomCurve::clamp(NormalizedPoint point, double scale)
{
    // Without magnification the whole picture is visible, so only the middle is a valid centre.
    // NaN scales end here too.
    if (!(scale > 1))
        return {0.5, 0.5};
    // Half the visible width, as a fraction of the picture. At scale 2 it is 0.25, so centres stay
    // within 0.25 to 0.75 and a focus at 0.1 moves to 0.25, keeping the view inside the picture.
    const double half = 0.5 / scale;
    auto limit = [half](double value) {
        if (value < half)
            value = half;
        if (value > 1 - half)
            value = 1 - half;
        return value;
    };
    return {limit(point.x), limit(point.y)};
}

ZoomState ZoomCurve::state(double time, const QList<ZoomSegment>& zooms, const PointerFunction& pointer)
{
    // Where segments overlap, the first in list order wins, not the latest to start.
    const auto zoom = std::find_if(zooms.begin(), zooms.end(),
        [time](const ZoomSegment& z) { return z.start < time && time < z.end; });
    if (zoom == zooms.end())
        return ZoomState::none();
    const double a = amount(time, *zoom);
    if (a <= 0.0005)
        return ZoomState::none();
    NormalizedPoint focus = zoom->focus.point;
    if (zoom->focus.kind == ZoomSegment::Focus::Kind::followPointer) {
        // With no pointer function, or no position at this time, the zoom goes to the middle.
        const std::optional<NormalizedPoint> position = pointer ? pointer(time) : std::nullopt;
        focus = position.value_or(NormalizedPoint {0.5, 0.5});
    }
    // Scale and centre move together from the unzoomed view. With a = 0.5, a scale of 3 and a
    // focus x of 0.9, the scale is 2 and x is 0.7, within the limit of 0.75. Scales below 1 count
    // as 1, so a segment never shrinks the picture.
    const double scale = 1 + a * (std::max(zoom->scale, 1.0) - 1);
    const NormalizedPoint eased {0.5 + a * (focus.x - 0.5), 0.5 + a * (focus.y - 0.5)};
    return {scale, clamp(eased, scale), a};
}

} // namespace orlentis
