// What a job's work receives: the output policy in force, a progress sink and
// the cancellation check.
#pragma once

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/OutputPolicy.h"

#include <functional>

namespace orlentis {

struct JobContext {
    OutputPolicy output;
    // The engine's progress sink for this job or item; safe from any thread.
    std::function<void(double)> report;
    CancellationToken cancellation;

    // Clamps to 0…1 and reports; returns at once, from any thread.
    void progress(double fraction) const;
    // Throws CancellationError when the job has been cancelled.
    void checkCancellation() const { cancellation.check(); }
    bool isCancelled() const { return cancellation.isCancelled(); }

    // Writes through the output policy, honouring this job's cancellation.
    QString write(const QString& target, const std::function<void(const QString&)>& body) const
    {
        return OutputPolicy::write(target, body, cancellation);
    }
};

} // namespace orlentis
