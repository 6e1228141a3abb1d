// The pool for background work on files (see WorkerPool.h).
#include "OrlentisCore/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace orlentis::WorkerPool {

QThreadPool& shared()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("orlentis-workers"));
        made->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        // Work still running when the application object goes finishes
        // first, as on Qt's global pool.
        qAddPostRoutine([] { shared().waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace orlentis::WorkerPool
