// The mark of a folder still being written (see WritingMark.h).
#include "OrlentisCore/WritingMark.h"

#include "OrlentisCore/Error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace orlentis {

WritingMark::WritingMark(const QString& folder)
    : m_path(folder + QLatin1Char('/') + QLatin1String(fileName))
{
    const QByteArray path = QFile::encodeName(m_path);
    m_file = FileDescriptor(::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    // Waits only for a look that holds it for an instant.
    if (m_file.get() < 0 || ::flock(m_file.get(), LOCK_EX) != 0)
        throw FileError::fromErrno(QStringLiteral("Could not mark %1 as being written").arg(folder), errno);
}

WritingMark::~WritingMark()
{
    // Unnamed first: one who opened it meanwhile still finds it locked.
    ::unlink(QFile::encodeName(m_path).constData());
}

bool WritingMark::isMarked(int parent, const char* name)
{
    const FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    const FileDescriptor mark(::openat(folder.get(), fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (mark.get() < 0)
        return false;
    struct stat st { };
    if (::fstat(mark.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A shared lock for an instant: refused only while the writer holds its own.
    return ::flock(mark.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool WritingMark::isMarked(const QString& folder)
{
    return isMarked(AT_FDCWD, QFile::encodeName(folder).constData());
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
