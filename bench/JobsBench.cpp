// jobs --items N --concurrency C: N trivial items through the real engine.
#include "Bench.h"

#include "OrlentisCore/JobEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace orlentis::bench {

// Runs the whole batch as one job and blocks until it ends, so the time covers submission as well
// as the work; the exit code is 0 only if the job succeeded.
int jobs(const QStringList& args)
{
    const int items = intOption(args, "items", 100000);
    const int concurrency = intOption(args, "concurrency", 7);
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder()));
    QList<int> list(items);
    for (int i = 0; i < items; ++i)
        list[i] = i;

    // Started after the list is filled, so building the input is not counted.
    QElapsedTimer timer;
    timer.start();
    Job* job = engine.submitBatch<int>(
        "bench", "bench.jobs", list, std::nullopt, concurrency,
        [](const int& i) { return QString::number(i); },
        [](const int&, const JobContext& context) {
            // One progress report and an empty result per item keep the work itself trivial.
            context.progress(0.5);
            return Artifacts {};
        });
    waitUntilFinished(job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // 100000 items in 2 s give 20 microseconds per item; zero items give 0 instead of a division
    // by zero.
    printLine({{"bench", "jobs"}, {"items", items}, {"concurrency", concurrency}, {"seconds", seconds},
        {"microsecondsPerItem", items > 0 ? seconds * 1e6 / items : 0.0}});
    return job->state().kind() == Job::State::Kind::succeeded ? 0 : 1;
}

} // namespace orlentis::bench
