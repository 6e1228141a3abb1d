// Cooperative cancellation: a token shared between whoever may cancel (a job,
// a page) and the work that checks it between its steps.
#pragma once

#include "OrlentisCore/Error.h"

#include <atomic>
#include <memory>

namespace orlentis {

// Thrown by work that finds its token cancelled. The job engine treats it as
// cancellation, never as a failure.
class CancellationError : public Error {
public:
    CancellationError();
};

class CancellationToken {
public:
    CancellationToken();

    void cancel() const { m_flag->store(true, std::memory_order_release); }
    bool isCancelled() const { return m_flag->load(std::memory_order_acquire); }
    // Throws CancellationError when cancelled.
    void check() const;

    // Tokens are shared handles: copies see the same flag.
    bool operator==(const CancellationToken& other) const { return m_flag == other.m_flag; }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace orlentis
