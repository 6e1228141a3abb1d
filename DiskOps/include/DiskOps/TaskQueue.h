// A short-lived pool of threads that drains a queue of small tasks, where a
// task may add further tasks. Tasks never wait for one another (results flow
// upwards by continuation), so any number of threads, one included, finishes.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace orlentis {

class TaskQueue {
public:
    using Task = std::function<void()>;

    // `threads` < 1 means one per processor core.
    explicit TaskQueue(int threads = 0);

    // Adds a task; callable from inside a running task.
    void push(Task task);

    // Runs every task on the calling thread and threads - 1 helpers until the
    // queue is empty and no task is at work. The first exception a task
    // throws drops the tasks still queued and is rethrown here.
    void run();

    // Calls body(i) for i in 0..<count on up to `threads` threads.
    static void parallelFor(size_t count, const std::function<void(size_t)>& body, int threads = 0);

private:
    void work();

    int m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Task> m_tasks; // taken from the back: depth first, close to the data just read
    int m_busy = 0;
    std::exception_ptr m_error;
};

} // namespace orlentis
