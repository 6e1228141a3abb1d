// Main-thread work that waits without blocking: a coroutine type whose end is
// a QFuture<void>, awaiting a QFuture or a pause on the Qt event loop, and
// running a blocking call on a worker thread as a QFuture.
//
// A task runs synchronously up to its first co_await and resumes from the
// event loop of the thread that owns the awaiting context object; when that
// object is destroyed meanwhile, the task is never resumed. Whatever the task
// read before it waited may have changed when it resumes, so it checks again.
//
// Await a future held in a named variable (`auto f = …; co_await
// awaitFuture(this, std::move(f));`): g++ 12 may destroy temporaries of an
// awaited full expression twice, which corrupts what they own.
#pragma once

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/WorkerPool.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>

namespace orlentis {

class MainTask {
public:
    struct promise_type {
        std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();

        MainTask get_return_object()
        {
            promise->start();
            return MainTask(promise->future());
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() { promise->finish(); }
        void unhandled_exception()
        {
            promise->setException(std::current_exception());
            promise->finish();
        }
    };

    QFuture<void> future() const { return m_future; }
    operator QFuture<void>() const { return m_future; }
    bool isFinished() const { return m_future.isFinished(); }

private:
    explicit MainTask(QFuture<void> future)
        : m_future(std::move(future))
    {
    }
    QFuture<void> m_future;
};

template <typename T>
class FutureAwaiter {
public:
    FutureAwaiter(QObject* context, QFuture<T> future)
        : m_context(context)
        , m_future(std::move(future))
    {
    }

    bool await_ready() const { return m_future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto* watcher = new QFutureWatcher<T>(m_context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle] {
            watcher->deleteLater();
            handle.resume();
        });
        watcher->setFuture(m_future);
    }
    // The future's value; its exception is rethrown, and a future cancelled
    // without a value counts as CancellationError.
    T await_resume()
    {
        if constexpr (std::is_void_v<T>) {
            m_future.waitForFinished();
            if (m_future.isCanceled())
                throw CancellationError();
        } else {
            m_future.waitForFinished();
            if (m_future.isCanceled() && m_future.resultCount() == 0)
                throw CancellationError();
            return m_future.result();
        }
    }

private:
    QObject* m_context;
    QFuture<T> m_future;
};

// co_await awaitFuture(this, future): resumes on `context`'s thread.
template <typename T>
FutureAwaiter<T> awaitFuture(QObject* context, QFuture<T> future)
{
    return FutureAwaiter<T>(context, std::move(future));
}

class SleepAwaiter {
public:
    SleepAwaiter(QObject* context, int milliseconds)
        : m_context(context)
        , m_milliseconds(milliseconds)
    {
    }
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QTimer::singleShot(m_milliseconds, Qt::PreciseTimer, m_context, [handle] { handle.resume(); });
    }
    void await_resume() { }

private:
    QObject* m_context;
    int m_milliseconds;
};

// co_await sleepFor(this, 50): the event loop goes on meanwhile.
inline SleepAwaiter sleepFor(QObject* context, int milliseconds)
{
    return SleepAwaiter(context, milliseconds);
}

// Runs `work` on the worker pool (WorkerPool.h); its value or exception ends the future.
template <typename Work>
auto onWorker(Work work) -> QFuture<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    WorkerPool::shared().start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// A future that is already finished with `value`.
template <typename T>
QFuture<T> readyFuture(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

} // namespace orlentis
