// FIFOs for tests and their watchdog (see FifoWatchdog.h).
#include "testsupport/FifoWatchdog.h"

#include <QDeadlineTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::testing {

bool plantFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

FifoWatchdog::FifoWatchdog(QStringList fifos, int afterMs)
    : m_fifos(std::move(fifos))
{
    m_thread = std::thread([this, afterMs] {
        const QDeadlineTimer deadline(afterMs);
        while (!m_stop.load()) {
            if (deadline.hasExpired() && releaseNow())
                m_released = true;
            ::usleep(20000);
        }
    });
}

FifoWatchdog::~FifoWatchdog()
{
    m_stop = true;
    m_thread.join();
}

bool FifoWatchdog::releaseNow()
{
    bool found = false;
    for (const QString& fifo : m_fifos) {
        // Without a reader this fails (ENXIO); with one it lets it go.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
            found = true;
        }
    }
    return found;
}

} // namespace orlentis::testing
