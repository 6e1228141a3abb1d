// A named serial queue: one worker thread running submitted jobs in order.
// The capture engine's track writers and the pointer-event file each own one,
// so that file work never runs on the main thread or on a capture thread; the
// edit compositor draws and completes its frames on two.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orlentis {

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Runs the jobs already submitted, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    void async(std::function<void()> job);
    // Runs `job` on the queue after everything submitted before it, and waits.
    void sync(const std::function<void()>& job);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();
    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace orlentis
