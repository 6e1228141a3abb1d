// The shape of a failure that is one case out of a fixed set: each case has
// its own user-facing message, and any case may carry the library's own
// reason as details (what libvips or FFmpeg said when it refused a file).
#pragma once

#include "OrlentisCore/Error.h"

namespace orlentis {

// `Derived` supplies `static QString messageFor(KindType)`.
template <typename Derived, typename KindType>
class CaseFailure : public Error {
public:
    using Kind = KindType;
    explicit CaseFailure(Kind kind, QString details = {})
        : Error(Derived::messageFor(kind), std::move(details))
        , m_kind(kind)
    {
    }
    // The case failed because of `cause`: its message names a full disk when
    // that is the cause, and the cause's own words become the details.
    CaseFailure(Kind kind, const std::exception& cause)
        : Error(writeFailureMessage(Derived::messageFor(kind), cause), causeDetails(cause))
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // Failures are told apart by their case; the details only explain them.
    bool operator==(const CaseFailure& other) const { return m_kind == other.m_kind; }

protected:
    // For a case whose message names a value it carries.
    CaseFailure(Kind kind, QString message, QString details)
        : Error(std::move(message), std::move(details))
        , m_kind(kind)
    {
    }

private:
    Kind m_kind;
};

} // namespace orlentis
