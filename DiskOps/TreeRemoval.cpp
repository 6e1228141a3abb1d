/*
 * Deletes one named entry of a folder, with everything below it, working relative to open
 * directory descriptors rather than full paths. The folder's device number is carried down the
 * recursion, and a directory on another device is refused. The result is 0 or an errno value.
 */
#include "TreeRemoval.h"

#include "DirectoryReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orlentis {
namespace {

int removeAt(int parent, const char* name, dev_t device)
{
    struct stat info { };
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
    if (info.st_dev != device)
        return EXDEV; // another file system mounted here: not ours to empty

    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Replaced by a link or a file since the look above: remove that
        // instead, never what it points to.
        if (error == ELOOP || error == ENOTDIR)
            return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
        return error;
    }
    // The first error is kept while the remaining children are still tried, so a failed removal
    // can leave the directory partly emptied.
    int first = 0;
    struct stat opened { };
    // Checked again on the descriptor, since the name may have come to mean another directory
    // between fstatat and openat.
    if (::fstat(fd, &opened) != 0) {
        first = errno;
    } else if (opened.st_dev != device) {
        first = EXDEV;
    } else {
        // All names first: removing while reading may skip entries.
        const std::optional<std::vector<std::string>> names = DirectoryReader::names(fd);
        if (!names) {
            first = errno ? errno : EIO;
        } else {
            for (const std::string& child : *names) {
                const int error = removeAt(fd, child.c_str(), device);
                // ENOENT means the child has already gone, which is the outcome wanted.
                if (error != 0 && error != ENOENT && first == 0)
                    first = error;
            }
        }
    }
    ::close(fd);
    if (first != 0)
        return first;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

} // namespace

int TreeRemoval::removeEntry(const QString& folder, const QString& name)
{
    // The name must be a single component, otherwise it could reach the folder itself, its parent
    // or something deeper.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return EINVAL;
    const int fd = ::open(folder.toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat self { };
    int result = 0;
    if (::fstat(fd, &self) != 0)
        result = errno;
    else
        result = removeAt(fd, name.toStdString().c_str(), self.st_dev);
    ::close(fd);
    return result;
}

} // namespace orlentis
