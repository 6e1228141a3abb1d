#include "testsupport/Unprivileged.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orlentis::testing {

namespace {
constexpr uid_t nobody = 65534;
}

uid_t unprivilegedUser()
{
    return ::geteuid() == 0 ? nobody : ::geteuid();
}

bool runUnprivileged(const std::function<void()>& check)
{
    bool ran = false;
    std::thread worker([&] {
        if (::geteuid() == 0) {
            // Group first: once the user is nobody it may no longer change it.
            // Leaving uid 0 for good also clears the thread's capabilities.
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0
                || ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0)
                return;
        }
        ran = true;
        check();
    });
    worker.join();
    return ran;
}

OpenTemporaryFolder::OpenTemporaryFolder()
    : m_folder(QStringLiteral("/tmp/orlentis-test-XXXXXX"))
{
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0777);
}

void giveToUnprivilegedUser(const QString& path, mode_t mode)
{
    const QByteArray local = QFile::encodeName(path);
    if (::geteuid() == 0)
        ::lchown(local.constData(), nobody, nobody);
    ::chmod(local.constData(), mode);
}

} // namespace orlentis::testing
