#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orlentis {
namespace {

constexpr int handled[] = {SIGTERM, SIGINT};

// The only state the handler can reach: a file descriptor.
volatile sig_atomic_t g_writeEnd = -1;

void onTerminationSignal(int signal)
{
    const int saved = errno;
    const char number = char(signal);
    // Non-blocking: with the pair full the signal is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(g_writeEnd == -1);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0) {
        // Without the pair the signals keep their default: they end the process.
        qWarning("termination signals keep their default handling: socketpair failed (%s)", strerror(errno));
        m_sockets[0] = m_sockets[1] = -1;
        return;
    }
    g_writeEnd = m_sockets[0];
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (m_sockets[0] < 0)
        return;
    for (int signal : handled)
        std::signal(signal, SIG_DFL);
    g_writeEnd = -1;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void TerminationSignals::readSignals()
{
    char numbers[16];
    for (;;) {
        const ssize_t count = ::read(m_sockets[1], numbers, sizeof numbers);
        if (count <= 0)
            break; // drained (EAGAIN), or interrupted: the notifier comes again
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(numbers[i]));
    }
}

} // namespace orlentis
