// The shape of the image tools' error types: one case out of a fixed set,
// each with its own user-facing message.
#pragma once

#include "OrlentisCore/Error.h"

namespace orlentis {

// `Derived` supplies `static QString messageFor(KindType)`.
template <typename Derived, typename KindType>
class CaseFailure : public Error {
public:
    using Kind = KindType;
    explicit CaseFailure(Kind kind)
        : Error(Derived::messageFor(kind))
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    bool operator==(const CaseFailure& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace orlentis
