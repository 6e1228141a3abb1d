// An editor's hold on its bundle (see BundleLock.h).
#include "BundleLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace orlentis {

namespace {

// The locked folders of this process and how many holds share each; a
// folder's lock is dropped under the same mutex that takes it, so a hold
// taken while the last one goes never meets the process's own lock.
struct Locked {
    int descriptor = -1; // −1: nothing locked
    int holds = 0;
};

std::mutex& lockedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, Locked>& locked()
{
    static std::map<QString, Locked> map;
    return map;
}

QString keyOf(const QString& bundle)
{
    const QString clean = QDir::cleanPath(QFileInfo(bundle).absoluteFilePath());
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

} // namespace

BundleLock::BundleLock(QString key)
    : m_key(std::move(key))
{
}

BundleLock::~BundleLock()
{
    const std::lock_guard guard(lockedMutex());
    auto found = locked().find(m_key);
    if (found == locked().end() || --found->second.holds > 0)
        return;
    if (found->second.descriptor >= 0)
        ::close(found->second.descriptor); // drops the lock
    locked().erase(found);
}

std::shared_ptr<BundleLock> BundleLock::take(const QString& bundle)
{
    const QString key = keyOf(bundle);
    const std::lock_guard guard(lockedMutex());
    auto found = locked().find(key);
    if (found == locked().end()) {
        Locked entry;
        // Never passed on to programs this process starts.
        entry.descriptor = ::open(QFile::encodeName(key).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (entry.descriptor >= 0 && ::flock(entry.descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(entry.descriptor);
            if (error == EWOULDBLOCK)
                return nullptr; // another process edits it
            entry.descriptor = -1; // no locks here: nobody is kept out
        }
        found = locked().emplace(key, entry).first;
    }
    ++found->second.holds;
    return std::shared_ptr<BundleLock>(new BundleLock(key));
}

} // namespace orlentis
