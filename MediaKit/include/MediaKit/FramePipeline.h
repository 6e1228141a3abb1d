// Frames made in order, composed in parallel, consumed in order: one thread
// prepares each frame's inputs (sequential decoding), a few workers compose
// them, and the calling thread consumes the results in frame order (encoding).
// Every queue is bounded, so memory stays flat however long the movie is;
// the first failure or a cancellation stops every stage and is thrown.
#pragma once

#include "OrlentisCore/Cancellation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orlentis::media {

template <typename Prepared, typename Composed>
class FramePipeline {
public:
    struct Stages {
        // On the preparing thread, for frames 0, 1, 2, … in order.
        std::function<Prepared(int64_t index)> prepare;
        // On a worker; `out` is a recycled result (reuse its buffers).
        std::function<void(Prepared& prepared, Composed& out)> compose;
        // On the calling thread, in frame order.
        std::function<void(int64_t index, Composed& composed)> consume;
    };

    // Runs frames 0 … count − 1 through the stages with `workers` composing
    // threads (at least 1). Throws the first stage's exception, or
    // CancellationError when `token` was cancelled.
    static void run(int64_t count, int workers, const Stages& stages, const CancellationToken& token)
    {
        FramePipeline pipeline(std::max(1, workers), stages, token);
        pipeline.go(count);
    }

private:
    FramePipeline(int workers, const Stages& stages, const CancellationToken& token)
        : m_workers(workers)
        , m_stages(stages)
        , m_token(token)
        , m_queueLimit(size_t(2 * workers))
        , m_window(int64_t(3 * workers))
    {
    }

    struct Job {
        int64_t index;
        Prepared prepared;
    };

    bool stopping() const { return m_failure || m_token.isCancelled() || m_done; }

    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = error;
        m_changed.notify_all();
    }

    void pump(int64_t count)
    {
        try {
            for (int64_t k = 0; k < count; ++k) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return stopping() || m_queue.size() < m_queueLimit; });
                    if (stopping())
                        return;
                }
                Job job {k, m_stages.prepare(k)};
                std::lock_guard lock(m_mutex);
                m_queue.push_back(std::move(job));
                m_changed.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void work()
    {
        try {
            for (;;) {
                std::unique_ptr<Composed> out;
                std::optional<Job> job;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] {
                        return stopping() || (!m_queue.empty() && m_queue.front().index < m_nextOut + m_window);
                    });
                    if (stopping())
                        return;
                    job.emplace(std::move(m_queue.front()));
                    m_queue.pop_front();
                    if (!m_free.empty()) {
                        out = std::move(m_free.back());
                        m_free.pop_back();
                    }
                    m_changed.notify_all();
                }
                if (!out)
                    out = std::make_unique<Composed>();
                m_stages.compose(job->prepared, *out);
                std::lock_guard lock(m_mutex);
                m_ready.emplace(job->index, std::move(out));
                m_changed.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void go(int64_t count)
    {
        std::vector<std::thread> threads;
        threads.emplace_back([this, count] { pump(count); });
        for (int i = 0; i < m_workers; ++i)
            threads.emplace_back([this] { work(); });
        try {
            for (int64_t k = 0; k < count; ++k) {
                std::unique_ptr<Composed> composed;
                {
                    std::unique_lock lock(m_mutex);
                    // Woken by every stage; the token is also polled, since
                    // cancelling it notifies nobody.
                    while (!(m_failure || m_token.isCancelled() || m_ready.count(k)))
                        m_changed.wait_for(lock, std::chrono::milliseconds(50));
                    if (m_failure || m_token.isCancelled())
                        break;
                    auto it = m_ready.find(k);
                    composed = std::move(it->second);
                    m_ready.erase(it);
                }
                m_stages.consume(k, *composed);
                std::lock_guard lock(m_mutex);
                m_free.push_back(std::move(composed));
                m_nextOut = k + 1;
                m_changed.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        }
        for (auto& thread : threads)
            thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_token.check();
    }

    const int m_workers;
    const Stages& m_stages;
    const CancellationToken m_token;
    const size_t m_queueLimit;
    const int64_t m_window; // how far ahead of the consumer a worker may compose

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue; // prepared, waiting for a worker
    std::map<int64_t, std::unique_ptr<Composed>> m_ready; // composed, waiting for their turn
    std::vector<std::unique_ptr<Composed>> m_free; // consumed results, to be reused
    int64_t m_nextOut = 0;
    std::exception_ptr m_failure;
    bool m_done = false;
};

} // namespace orlentis::media
