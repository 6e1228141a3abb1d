// The walk by folder descriptors (see FolderWalk.h).
#include "FolderWalk.h"

#include "OrlentisCore/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <vector>

namespace orlentis {

int FolderWalk::walk(int parent, const std::string& name, dev_t device, Visitor& visitor,
    const CancellationToken* cancellation)
{
    // One open folder per level below the start: the walk's place.
    struct Level {
        int parent;
        std::string name;
        FileDescriptor folder;
        struct stat info;
        std::vector<std::string> entries;
        size_t next = 0;
    };
    std::vector<Level> levels;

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
        if (opened.st_dev != device)
            return visitor.failed(at, entry, EXDEV);
        std::vector<std::string> entries;
        if (const int error = folderEntries(folder.get(), entries); error != 0)
            return visitor.failed(at, entry, error);
        std::sort(entries.begin(), entries.end());
        if (const int error = visitor.enter(at, entry, folder.get(), opened); error != 0)
            return error;
        levels.push_back(Level {at, entry, std::move(folder), opened, std::move(entries)});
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
            if (const int error = visit(level.folder.get(), entry); error != 0)
                return error;
            continue;
        }
        const int error = visitor.leave(level.parent, level.name, level.folder.get(), level.info);
        levels.pop_back();
        if (error != 0)
            return error;
    }
    return 0;
}

} // namespace orlentis
