/*
 * Runs queued tasks on the calling thread plus helpers until the queue drains. Each thread loops
 * taking a task under the mutex and running it unlocked, so a task can push more. The busy count
 * tells an empty queue that may still refill from one that is finished.
 */
#include "DiskOps/TaskQueue.h"

#include <QThread>

#include <algorithm>
#include <thread>

namespace orlentis {

TaskQueue::TaskQueue(int threads)
    : m_threads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
{
}

void TaskQueue::push(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        // After a failure new tasks are dropped, so those still running cannot refill the cleared
        // queue.
        if (m_error)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_tasks.empty() || m_busy == 0; });
        if (m_tasks.empty())
            return; // nothing queued and nobody left who could queue more
        Task task = std::move(m_tasks.back());
        m_tasks.pop_back();
        ++m_busy;
        lock.unlock();
        try {
            task();
        } catch (...) {
            lock.lock();
            if (!m_error)
                m_error = std::current_exception();
            m_tasks.clear();
            lock.unlock();
        }
        lock.lock();
        --m_busy;
        // Idle threads sleep while others are busy; the last one to finish must wake them all or
        // run() would hang in join.
        if (m_busy == 0 && m_tasks.empty())
            m_wake.notify_all();
    }
}

void TaskQueue::run()
{
    // Helpers wait for work that the first tasks may still queue.
    const size_t helpersWanted = static_cast<size_t>(m_threads - 1);
    std::vector<std::thread> helpers;
    helpers.reserve(helpersWanted);
    for (size_t i = 0; i < helpersWanted; ++i)
        helpers.emplace_back([this] { work(); });
    work();
    for (std::thread& helper : helpers)
        helper.join();
    // Read without the lock: the helpers have been joined.
    if (m_error) {
        std::exception_ptr error = m_error;
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

void TaskQueue::parallelFor(size_t count, const std::function<void(size_t)>& body, int threads)
{
    if (count == 0)
        return;
    TaskQueue queue(threads);
    // Never more threads than indices: count 3 with 8 threads runs on 3.
    queue.m_threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(queue.m_threads), count));
    for (size_t i = count; i-- > 0;) // taken from the back: index 0 first
        queue.push([&body, i] { body(i); });
    queue.run();
}

} // namespace orlentis
