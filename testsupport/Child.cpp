// Another process of the user for a test (see Child.h).
#include "testsupport/Child.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace orlentis::testing {

// Returns only after the body's answer has arrived, so the test can rely on what the child did
// before answering. An answer ends at its first newline.
Child::Child(const std::function<QByteArray()>& body, bool stays)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(pipe[0]);
        const QByteArray answer = body() + '\n';
        (void)!::write(pipe[1], answer.constData(), size_t(answer.size()));
        ::close(pipe[1]);
        while (stays)
            ::pause();
        ::_exit(0);
    }
    ::close(pipe[1]);
    // The parent's own write end is closed by now, so a child dying unanswered ends the loop
    // instead of blocking it.
    char byte = 0;
    while (m_pid > 0 && ::read(pipe[0], &byte, 1) == 1 && byte != '\n')
        m_answer.append(byte);
    ::close(pipe[0]);
}

Child::~Child()
{
    kill();
}

void Child::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
}

} // namespace orlentis::testing
