// The recorder's phase (see RecorderPhase.h).
#include "RecorderUI/RecorderPhase.h"

namespace orlentis {

// Phases of different kinds are unequal. The number counts only in a countdown and the start only
// in a recording; other kinds match by kind alone.
bool RecorderPhase::operator==(const RecorderPhase& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::countdown)
        return number == other.number;
    if (kind == Kind::recording)
        return started == other.started;
    return true;
}

} // namespace orlentis
