// The threads that background work on files runs on: opening recordings,
// reading pictures, tracks and sounds, building previews, finishing writes.
// Kept apart from Qt's global thread pool, which Qt's own painting and image
// scaling fill and then wait on from the main thread: workers held up by a
// slow file could otherwise leave no thread for the painter and freeze the
// whole window.
#pragma once

#include <QThreadPool>

namespace orlentis::WorkerPool {

// The process's pool; the application waits for it as it quits, as Qt does
// for its own.
QThreadPool& shared();

} // namespace orlentis::WorkerPool
