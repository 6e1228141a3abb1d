/*
 * Runs the countdown as a coroutine and hands its answer to a QFuture; the promise is shared, so
 * it outlives run()'s return and stays alive until the coroutine has finished it. With 3 seconds
 * that is 3 × 20 ticks of 50 ms, about 3000 ms.
 */
#include "RecordingTool/recorder/RecordingCountdown.h"

#include "RecordingTool/MainTask.h"

namespace orlentis {
namespace {

class TickingCountdown : public RecordingCountdown {
public:
    using RecordingCountdown::RecordingCountdown;

    QFuture<bool> run(ShowNumber showNumber) override
    {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        count(std::move(showNumber), promise);
        return promise->future();
    }

private:
    // Each second is 20 ticks of 50 ms; a cancel is noticed at the next tick.
    MainTask count(ShowNumber showNumber, std::shared_ptr<QPromise<bool>> promise)
    {
        bool completed = true;
        for (int n = seconds(); n >= 1 && completed; --n) {
            showNumber(n);
            for (int tick = 0; tick < 20; ++tick) {
                if (isCancelled()) {
                    completed = false;
                    break;
                }
                co_await sleepFor(this, 50);
            }
        }
        // Asks for a cancel once more, since one made during the last wait comes after the loop's
        // final check. With 0 seconds the loop is skipped.
        promise->addResult(completed && !isCancelled());
        promise->finish();
    }
};

} // namespace

std::unique_ptr<RecordingCountdown> RecordingCountdown::ticking(int seconds)
{
    return std::make_unique<TickingCountdown>(seconds);
}

} // namespace orlentis
