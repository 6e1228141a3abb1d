/*
 * Runs submitted jobs one at a time on a single worker thread. Submitting puts a job into m_jobs,
 * or into m_delayed with its due time, under m_mutex and then signals m_wake; run() moves due jobs
 * from m_delayed to the back of m_jobs and takes work from the front. An exception leaving a job
 * goes to the failure handler, so the worker goes on to the next job.
 */
#include "OrlentisCore/SerialQueue.h"

#include "OrlentisCore/Error.h"

#include <QDebug>
#include <algorithm>
#include <future>
#include <pthread.h>

namespace orlentis {

namespace {

void logFailure(const QString& label, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        qWarning().noquote() << label << "job failed:" << localizedDescription(exception) << failureDetails(exception);
    } catch (...) {
        qWarning().noquote() << label << "job failed with an unknown exception";
    }
}

} // namespace

SerialQueue::SerialQueue(QString label, FailureHandler onFailure)
    : m_label(std::move(label))
    , m_onFailure(onFailure ? std::move(onFailure) : FailureHandler(logFailure))
{
    m_thread = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes: keep the distinctive end.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

// Jobs already in m_jobs still run before the join returns. Those left in m_delayed are dropped,
// even if due, because run() stops moving them over once m_stopping is set.
SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> job)
{
    const auto due = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    {
        std::lock_guard lock(m_mutex);
        m_delayed.emplace(due, std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job)
{
    // Waiting from the worker itself would deadlock, so a nested call runs its job at once, ahead
    // of those already queued.
    if (isCurrent()) {
        job();
        return;
    }
    std::promise<void> done;
    async([&] {
        try {
            job();
            done.set_value();
        } catch (...) {
            // The exception is rethrown to the caller by get(), so the failure handler does not
            // see it.
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                // Delayed jobs that are due join the others in order.
                const auto now = std::chrono::steady_clock::now();
                while (!m_stopping && !m_delayed.empty() && m_delayed.begin()->first <= now) {
                    m_jobs.push_back(std::move(m_delayed.begin()->second));
                    m_delayed.erase(m_delayed.begin());
                }
                if (m_stopping || !m_jobs.empty())
                    break;
                // Every wake goes round the loop again, since a newly added job may be due sooner
                // than the one waited for.
                if (m_delayed.empty())
                    m_wake.wait(lock);
                else
                    m_wake.wait_until(lock, m_delayed.begin()->first);
            }
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The lock is released by now, so a job can submit more work to this queue.
        try {
            job();
        } catch (...) {
            m_onFailure(m_label, std::current_exception());
        }
    }
}

} // namespace orlentis
