/*
 * A wakeup between threads, built on a non-blocking eventfd. post() adds one to the kernel's
 * counter; wait() polls until it is above zero, then reads it back to zero. A post made before the
 * wait therefore still wakes it, and several posts before one wait give a single wake.
 */
#include "MediaKit/LockFreeRing.h"

#include "MediaKit/MediaError.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orlentis::media {

Wakeup::Wakeup()
    : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_fd < 0) {
        // Saved first, as building the message strings may change errno.
        const int error = errno;
        throw MediaError(QStringLiteral("Sound cannot be played or recorded because the system has no room for another event."),
            QString::fromLocal8Bit(std::strerror(error)), -error);
    }
}

Wakeup::~Wakeup()
{
    if (m_fd >= 0)
        close(m_fd);
}

void Wakeup::post()
{
    const uint64_t one = 1;
    // Fails only when the count is full, which wakes the waiter as well.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

bool Wakeup::wait(int timeoutMs)
{
    pollfd watched {m_fd, POLLIN, 0};
    int ready = 0;
    do
        ready = poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    uint64_t posts = 0;
    [[maybe_unused]] const ssize_t taken = ::read(m_fd, &posts, sizeof posts);
    return true;
}

} // namespace orlentis::media
