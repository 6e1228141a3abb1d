/*
 * Replaces a file's contents by way of a temporary file in the same folder: the data is written
 * there, flushed, measured and only then renamed over the target. Until that rename the old
 * contents stay as they were, and a step that fails once the temporary exists removes it again.
 * The lookup, the creation and the rename all go through one open folder descriptor, so they
 * concern the same folder even if its path is changed meanwhile.
 */
#include "RecordingBundle/BundleFile.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::BundleFile {
namespace {

// The folder and the last component of a path, as the system sees them.
std::pair<QByteArray, QByteArray> split(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), path};
    // "/a/b" gives "/a" and "b", and "/b" gives "/" and "b". A trailing slash, as in "a/", leaves
    // an empty name, which write() refuses.
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

} // namespace

void write(const QString& path, const QByteArray& data)
{
    const auto failure = [&path](int code, const QString& reason = {}) {
        return FileError(QStringLiteral("Could not write %1: %2")
                             .arg(path, reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(code)) : reason),
            code);
    };
    const auto [folderPath, name] = split(QFile::encodeName(path));
    if (name.isEmpty() || name == "." || name == "..")
        throw failure(EISDIR);
    const FileDescriptor folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        throw failure(errno);

    // What is there now: a link is refused, not followed.
    struct stat existing { };
    const bool exists = ::fstatat(folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        throw failure(errno);
    if (exists && S_ISLNK(existing.st_mode))
        throw failure(ELOOP, QStringLiteral("it is a link"));
    if (exists && S_ISDIR(existing.st_mode))
        throw failure(EISDIR);
    if (exists && !S_ISREG(existing.st_mode))
        throw failure(EINVAL, QStringLiteral("it is not a regular file"));

    // The temporary file beside the target, created new (O_EXCL never follows a link).
    QByteArray temporary;
    int created = -1;
    for (int attempt = 0; created < 0; ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        // An existing file's mode is used from the start, so the new contents of a 0600 file are
        // not readable by others even briefly. A new file gets 0666 less the umask.
        created = ::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            exists ? (existing.st_mode & 07777) : 0666);
        if (created < 0 && (errno != EEXIST || attempt > 100))
            throw failure(errno);
    }
    FileDescriptor file(created);
    // The code is a copy taken before unlinkat runs, so the error reported is the first one even
    // if the removal changes errno.
    const auto discard = [&, folderFd = folder.get()](int code) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        return failure(code);
    };

    // Unbuffered: every write's own answer counts.
    if (const int writing = writeAll(file.get(), data.constData(), size_t(data.size())); writing != 0)
        throw discard(writing);
    if (exists)
        ::fchmod(file.get(), existing.st_mode & 07777); // the umask applied at creation
    // The contents go to the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (::fsync(file.get()) != 0)
        throw discard(errno);
    struct stat result { };
    if (::fstat(file.get(), &result) != 0)
        throw discard(errno);
    if (result.st_size != data.size())
        throw discard(EIO);
    // Closing can still report a failed write, so its answer is needed while the old file is in
    // place.
    if (const int closing = file.close(); closing != 0)
        throw discard(closing);
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        throw discard(errno);
}

} // namespace orlentis::BundleFile
