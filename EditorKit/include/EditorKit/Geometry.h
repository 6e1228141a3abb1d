// Small values shared by the edit document's parts: a point in unit
// coordinates of a picture and a closed range of numbers.
#pragma once

#include <QHashFunctions>

namespace orlentis {

// A position in a picture, 0…1 along each axis, x from the left edge and y
// from the top edge.
struct NormalizedPoint {
    double x = 0;
    double y = 0;

    bool operator==(const NormalizedPoint&) const = default;
};

inline size_t qHash(const NormalizedPoint& p, size_t seed = 0) { return qHashMulti(seed, p.x, p.y); }

// lower … upper, both included.
struct ClosedRange {
    double lower = 0;
    double upper = 0;

    bool contains(double value) const { return lower <= value && value <= upper; }
    bool operator==(const ClosedRange&) const = default;
};

inline size_t qHash(const ClosedRange& r, size_t seed = 0) { return qHashMulti(seed, r.lower, r.upper); }

} // namespace orlentis
