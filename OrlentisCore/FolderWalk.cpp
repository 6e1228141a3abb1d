// The walk by folder descriptors (see FolderWalk.h).
#include "FolderWalk.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/MountPoint.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <vector>

namespace orlentis {

int FolderWalk::walk(int parent, const std::string& name, dev_t device, Visitor& visitor,
    const CancellationToken* cancellation)
{
    // The walk's place: every folder from the start down to the one being
    // read, of which only that deepest one is open; the one above it is
    // opened again through its ".." on the way back up, and must be the
    // folder it was, so that no depth runs out of descriptors either.
    struct Level {
        std::string name;
        struct stat info;
        std::vector<std::string> entries;
        size_t next = 0;
    };
    std::vector<Level> levels;
    FileDescriptor current;

    const auto visit = [&](int at, const std::string& entry) -> int {
        struct stat info { };
        if (::fstatat(at, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return visitor.failed(at, entry, errno);
        if (!S_ISDIR(info.st_mode))
            return visitor.other(at, entry, info);
        if (info.st_dev != device)
            return visitor.failed(at, entry, EXDEV);
        FileDescriptor folder(::openat(at, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A link or a file put in the folder's place since the look above
        // gives ELOOP or ENOTDIR here: never followed.
        if (folder.get() < 0)
            return visitor.failed(at, entry, errno);
        struct stat opened { };
        if (::fstat(folder.get(), &opened) != 0)
            return visitor.failed(at, entry, errno);
        // Another disk, or a mount of this one (a bind mount): left alone.
        if (opened.st_dev != device || MountPoint::isRoot(folder.get(), "", device))
            return visitor.failed(at, entry, EXDEV);
        std::vector<std::string> entries;
        if (const int error = folderEntries(folder.get(), entries); error != 0)
            return visitor.failed(at, entry, error);
        std::sort(entries.begin(), entries.end());
        if (const int error = visitor.enter(at, entry, folder.get(), opened); error != 0)
            return error == passOver ? 0 : error;
        levels.push_back(Level {entry, opened, std::move(entries)});
        current = std::move(folder);
        return 0;
    };

    if (const int error = visit(parent, name); error != 0)
        return error;
    while (!levels.empty()) {
        if (cancellation && cancellation->isCancelled())
            return ECANCELED;
        Level& level = levels.back();
        if (level.next < level.entries.size()) {
            // visit() may grow `levels`: the level is not used after it.
            const std::string entry = level.entries[level.next++];
            if (const int error = visit(current.get(), entry); error != 0)
                return error;
            continue;
        }
        FileDescriptor above;
        if (levels.size() > 1) {
            above = openParent(current.get(), levels[levels.size() - 2].info);
            if (above.get() < 0)
                return errno;
        }
        const int error = visitor.leave(above.get() >= 0 ? above.get() : parent, level.name, current.get(), level.info);
        levels.pop_back();
        current = std::move(above);
        if (error != 0)
            return error;
    }
    return 0;
}

FileDescriptor FolderWalk::openParent(int folder, const struct stat& expected)
{
    FileDescriptor above(::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info { };
    if (above.get() < 0 || ::fstat(above.get(), &info) != 0)
        return FileDescriptor();
    // Moved elsewhere during the walk: its ".." is another folder now.
    if (info.st_dev != expected.st_dev || info.st_ino != expected.st_ino) {
        errno = ESTALE;
        return FileDescriptor();
    }
    return above;
}

} // namespace orlentis
