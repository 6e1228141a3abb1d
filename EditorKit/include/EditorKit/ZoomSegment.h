// Zooms of an edited recording: the stored zoom over a stretch of source time
// with its scale and focus, and the zoom curve that turns the zooms into the
// magnification and centre to draw at one moment.
#pragma once

#include "EditorKit/Geometry.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>
#include <functional>
#include <optional>

namespace orlentis {

struct ZoomSegment {
    // Where the magnified view is centred.
    struct Focus {
        enum class Kind { followPointer,
            point };

        Kind kind = Kind::followPointer;
        NormalizedPoint point; // only for Kind::point

        static Focus followPointer() { return {}; }
        static Focus at(NormalizedPoint point) { return {Kind::point, point}; }

        bool operator==(const Focus& other) const
        {
            return kind == other.kind && (kind == Kind::followPointer || point == other.point);
        }

        QJsonObject toJson() const;
        static Focus fromJson(const QJsonObject& object); // throws DecodingError
    };

    static constexpr double defaultScale = 1.8;
    static constexpr double defaultLength = 3;
    // The shortest zoom resizing leaves, and the smallest gap a zoom is added in.
    static constexpr double minimumLength = 0.5;
    static constexpr ClosedRange scaleRange {1.1, 4};

    QUuid id;
    double start = 0; // source seconds
    double end = 0;
    double scale = 1;
    Focus focus;

    ZoomSegment() = default;
    ZoomSegment(QUuid id, double start, double end, double scale, Focus focus)
        : id(id)
        , start(start)
        , end(end)
        , scale(scale)
        , focus(focus)
    {
    }

    double duration() const { return end - start; }
    bool operator==(const ZoomSegment&) const = default;

    QJsonObject toJson() const;
    static ZoomSegment fromJson(const QJsonObject& object); // throws DecodingError
};

size_t qHash(const ZoomSegment::Focus& focus, size_t seed = 0);
size_t qHash(const ZoomSegment& zoom, size_t seed = 0);

// The zoom to apply at one source time.
struct ZoomState {
    double scale = 1;
    NormalizedPoint center {0.5, 0.5}; // the point of the picture shown at the view's centre
    double amount = 0; // 0…1, how far the zoom has eased in

    static ZoomState none() { return {}; }
    bool operator==(const ZoomState&) const = default;
};

size_t qHash(const ZoomState& state, size_t seed = 0);

class ZoomCurve {
public:
    ZoomCurve() = delete;

    // The longest ease-in and ease-out of a zoom, seconds.
    static constexpr double ramp = 0.6;

    // The position to follow at a source time, if known.
    using PointerFunction = std::function<std::optional<NormalizedPoint>(double)>;

    // The state at `time` from the first zoom (in list order) that strictly
    // contains it. `pointer` is called at most once, and only for a
    // follow-pointer zoom that is visibly in effect.
    static ZoomState state(double time, const QList<ZoomSegment>& zooms, const PointerFunction& pointer);

    // The easing of a zoom and of the click ripple: a critically damped step
    // from 0 at u = 0 to exactly 1 at u = 1 (u clamped to 0…1).
    static double ease(double u);

    // 0 outside the zoom, easing to 1 over its first and last `ramp` seconds.
    static double amount(double time, const ZoomSegment& zoom);

    // Keeps the view of 1/scale of the picture around `point` inside the picture.
    static NormalizedPoint clamp(NormalizedPoint point, double scale);
};

} // namespace orlentis
