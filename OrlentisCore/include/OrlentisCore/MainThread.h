// Hops from any thread to the main thread. Every call is posted to the
// application object, so calls run in the order they were posted, whatever
// thread posted them; a guarded call runs only if its object still lives
// when the main thread gets to it.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace orlentis {

// Runs `call()` on the main thread, later.
template <typename Call>
void postToMainThread(Call&& call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Call>(call), Qt::QueuedConnection);
}

// Runs `call(object)` on the main thread, later, unless `guard` has been
// destroyed by then. The guard is a QPointer taken where the object is known
// to live (its own thread), so posting from a worker never reads a dangling
// pointer.
template <typename T, typename Call>
void postToMainThread(QPointer<T> guard, Call&& call)
{
    static_assert(std::is_invocable_v<Call&, T&>, "the call takes the guarded object");
    postToMainThread([guard = std::move(guard), call = std::forward<Call>(call)]() mutable {
        if (T* object = guard.data())
            call(*object);
    });
}

} // namespace orlentis
