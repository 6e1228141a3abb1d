// A named serial queue: one worker thread running submitted jobs in order.
// The capture engine's track writers and the pointer-event file each own one,
// so that file work never runs on the main thread or on a capture thread; the
// edit compositor draws and completes its frames on two.
// A job that throws does not end the process: `sync` hands the exception to
// its caller, and an `async` job's exception goes to the queue's failure
// handler, after which the queue goes on with the next job.
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace orlentis {

class SerialQueue {
public:
    using FailureHandler = std::function<void(const QString& label, std::exception_ptr error)>;

    // Without a handler, failures of async jobs are logged as warnings with
    // the queue's label. The handler runs on the queue's thread.
    explicit SerialQueue(QString label, FailureHandler onFailure = {});
    // Runs the jobs already submitted, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    void async(std::function<void()> job);
    // Submits `job` once `seconds` have passed (jobs submitted meanwhile run
    // first). A queue that ends before then drops it.
    void asyncAfter(double seconds, std::function<void()> job);
    // Runs `job` on the queue after everything submitted before it, and waits;
    // what the job throws is rethrown here.
    void sync(const std::function<void()>& job);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();
    QString m_label;
    FailureHandler m_onFailure;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_delayed;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace orlentis
