// The mark of a folder still being written (see WritingMark.h).
#include "OrlentisCore/WritingMark.h"

#include "OrlentisCore/Error.h"

#include <QFile>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {
namespace {

using State = WritingMark::Look::State;

// The mark is a read lock of the open folder or file (an open file
// description's own, so that it is seen from the writer's process too),
// over the whole of it. A look asks whether a write lock could be had, which
// takes nothing and keeps nobody waiting. Folder locks by flock (an editor's
// hold on its bundle) are another kind and never meet it.
struct flock wholeLock(short type)
{
    struct flock lock { };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

WritingMark::Look markLook(int fd)
{
    struct flock lock = wholeLock(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return {State::unknown, errno};
    return {lock.l_type == F_UNLCK ? State::unmarked : State::marked, 0};
}

// An earlier version's mark file: a shared lock for an instant, refused only
// while its writer holds its own.
WritingMark::Look fileLook(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
        return {State::unmarked, 0};
    if (errno == EWOULDBLOCK)
        return {State::marked, 0};
    return {State::unknown, errno};
}

// A recording's manifest while it is being made, until it is finished.
constexpr const char* recoveryFileName = "recovery.json";

// Where the system keeps no locks, a mark cannot be made nor seen.
bool locksUnavailable(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

WritingMark::WritingMark(const QString& path)
    : m_opened(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
{
    struct stat st { };
    if (m_opened.get() >= 0 && (::fstat(m_opened.get(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)))) {
        m_opened = FileDescriptor();
        errno = EINVAL;
    }
    if (m_opened.get() < 0)
        throw FileError::fromErrno(QStringLiteral("Could not mark %1 as being written").arg(path), errno);
    struct flock lock = wholeLock(F_RDLCK);
    int locked = 0;
    do
        locked = ::fcntl(m_opened.get(), F_OFD_SETLKW, &lock);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return;
    const int error = errno;
    if (!locksUnavailable(error))
        throw FileError::fromErrno(QStringLiteral("Could not mark %1 as being written").arg(path), error);
    m_seen = false;
    m_unseenReason = QString::fromLocal8Bit(std::strerror(error));
}

WritingMark::Look WritingMark::look(int parent, const char* name)
{
    // Only folders and regular files carry marks; a link is not followed,
    // and nothing else (a pipe, a device) is opened.
    struct stat st { };
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Look {State::unmarked, 0} : Look {State::unknown, errno};
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return {State::unmarked, 0};
    const FileDescriptor opened(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened.get() < 0) {
        // Gone, or a link put in its place meanwhile: nothing a writer marks.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return {State::unmarked, 0};
        // A file the user may not read is none of the user's recorders'
        // tracks: each opens its own for reading to mark it. A folder may
        // still hold one.
        if (S_ISREG(st.st_mode) && (errno == EACCES || errno == EPERM))
            return {State::unmarked, 0};
        return {State::unknown, errno};
    }
    if (::fstat(opened.get(), &st) != 0)
        return {State::unknown, errno};
    Look own = markLook(opened.get());
    if (own.state == State::unknown && locksUnavailable(own.error)) {
        // Where the system keeps no locks no mark can be made, so none is
        // missing: only a recording not yet finished (its recovery manifest
        // still there) may be one being made unseen. Anything else would
        // leave nothing on such a home that could ever be cleaned.
        if (S_ISDIR(st.st_mode) && ::faccessat(opened.get(), recoveryFileName, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
            return own;
        if (!S_ISDIR(st.st_mode))
            return {State::unmarked, 0};
        own = {State::unmarked, 0};
    }
    if (own.state != State::unmarked || !S_ISDIR(st.st_mode))
        return own;
    // An earlier version's mark file.
    const FileDescriptor mark(::openat(opened.get(), fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (mark.get() < 0)
        return errno == ENOENT ? Look {State::unmarked, 0} : Look {State::unknown, errno};
    if (::fstat(mark.get(), &st) != 0)
        return {State::unknown, errno};
    if (!S_ISREG(st.st_mode))
        return {State::unknown, EINVAL};
    return fileLook(mark.get());
}

WritingMark::Look WritingMark::look(const QString& path)
{
    return look(AT_FDCWD, QFile::encodeName(path).constData());
}

QString WritingMark::unknownText(const Look& look)
{
    return QObject::tr("it can't be told whether it is being recorded (%1).")
        .arg(QString::fromLocal8Bit(std::strerror(look.error)));
}

void WritingMark::removeAbandoned(const QString& folder)
{
    const FileDescriptor opened(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.get() < 0)
        return;
    struct stat st { };
    const FileDescriptor mark = openAbandonedFile(opened.get(), fileName, st);
    if (mark.get() >= 0)
        removeIfStill(opened.get(), fileName, st);
}

} // namespace orlentis
