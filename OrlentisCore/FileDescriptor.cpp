// Whole writes and reads at a place on a descriptor (see FileDescriptor.h).
#include "OrlentisCore/FileDescriptor.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

namespace orlentis {

// An empty write returns 0 without a system call, and a failure comes back as the error number
// itself, so callers need not read errno.
int writeAll(int fd, const char* data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        // One call may take only part of the bytes: with 10 to write and 4 taken, the next round
        // starts at data + 4 and asks for 6.
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing written without an error number is a full disk by another name.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        written += size_t(n);
    }
    return 0;
}

// Repeats only an interrupted read. A short count is handed back as it is, and 0 means the end of
// the file; the descriptor's own position does not move.
ssize_t readAt(int fd, void* buffer, size_t size, off_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Drops the error number, so a folder that can't be listed looks empty or shortened here; the
// overload below tells the cases apart.
std::vector<std::string> folderEntries(int directory)
{
    std::vector<std::string> names;
    folderEntries(directory, names);
    return names;
}

int folderEntries(int directory, std::vector<std::string>& names)
{
    names.clear();
    // A descriptor of its own: the listing closes it, and starts at the top
    // whatever was read through `directory` before.
    const int listed = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (listed < 0)
        return errno;
    DIR* folder = ::fdopendir(listed);
    if (!folder) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(listed);
        return error;
    }
    ::rewinddir(folder);
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on a failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    return error;
}

FileDescriptor openAbandonedFile(int folder, const char* name, struct stat& opened)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the checks below then
    // turn away whatever is not a regular file.
    FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A lock held through another open of the file makes this fail at once instead of waiting. On
    // success the lock lasts as long as the returned descriptor stays open.
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()
        || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return FileDescriptor();
    return file;
}

bool removeIfStill(int folder, const char* name, const struct stat& opened)
{
    struct stat named { };
    // Device and inode together identify a file, so a different one found under the same name is
    // left in place.
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino && ::unlinkat(folder, name, 0) == 0;
}

FileDescriptor openFolderWithoutLinks(const char* path)
{
    if (!path || path[0] != '/')
        return FileDescriptor();
    FileDescriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string whole(path);
    size_t start = 0;
    while (current.get() >= 0 && start < whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string part = whole.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return FileDescriptor();
        // O_NOFOLLOW covers only the last part of a path, so each part is opened on its own,
        // relative to the folder before it: "/a//b/." opens "/", then "a", then "b".
        current = FileDescriptor(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

} // namespace orlentis
