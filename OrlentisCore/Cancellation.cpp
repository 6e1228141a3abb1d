/*
 * Starts a token with a shared atomic flag, not yet set, and turns a cancelled token into an
 * exception.
 */
#include "OrlentisCore/Cancellation.h"

namespace orlentis {

CancellationError::CancellationError()
    : Error(QStringLiteral("Cancelled."))
{
}

CancellationToken::CancellationToken()
    : m_flag(std::make_shared<std::atomic<bool>>(false))
{
}

void CancellationToken::check() const
{
    if (isCancelled())
        throw CancellationError();
}

} // namespace orlentis
