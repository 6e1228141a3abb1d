/*
 * Lists a directory through an open descriptor and examines each name relative to it. The variants
 * taking a path open the directory and pass the descriptor on, and the raw entries are built from
 * the plain name list. The conversion to QString comes last, for callers who want text.
 */
#include "DirectoryReader.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/MountPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace orlentis {
namespace {

constexpr size_t bufferSize = 256 * 1024;

// One buffer per thread: a read fills it completely before anything descends,
// so the walks of one thread never use it twice at once.
char* readBuffer()
{
    thread_local std::vector<char> buffer(bufferSize);
    return buffer.data();
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

std::optional<std::vector<std::string>> DirectoryReader::names(int fd)
{
    std::vector<std::string> result;
    char* buffer = readBuffer();
    bool readAny = false;
    for (;;) {
        // Each call fills the buffer with as many whole records as fit, and zero marks the end of
        // the directory.
        const ssize_t count = ::getdents64(fd, buffer, bufferSize);
        if (count == 0)
            return result;
        if (count < 0) {
            // A signal interrupted the call before it delivered anything, so it is simply
            // repeated.
            if (errno == EINTR)
                continue;
            // A later failure keeps what was read.
            if (!readAny)
                return std::nullopt;
            return result;
        }
        readAny = true;
        for (ssize_t offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            // Records vary in length, so the step comes from the record itself.
            offset += entry->d_reclen;
            if (!isDotOrDotDot(entry->d_name))
                result.emplace_back(entry->d_name);
        }
    }
}

std::optional<std::vector<DirectoryReader::RawEntry>> DirectoryReader::rawEntries(int fd)
{
    struct stat self { };
    // The directory's own device is the yardstick for telling whether an entry belongs to another
    // mount.
    if (::fstat(fd, &self) != 0)
        return std::nullopt;
    // The names are copied out of the shared buffer before any entry is examined.
    std::optional<std::vector<std::string>> listed = names(fd);
    if (!listed)
        return std::nullopt;
    std::vector<RawEntry> result;
    result.reserve(listed->size());
    for (std::string& name : *listed) {
        struct statx info { };
        // Links are not followed, so a link to a folder counts as a file with the link's own
        // blocks. Automount points are not triggered just by being looked at.
        if (::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_BLOCKS, &info) != 0)
            continue; // gone meanwhile, or not examinable: left out
        RawEntry entry;
        entry.isDirectory = S_ISDIR(info.stx_mode);
        // Another disk, or a bind mount of this one: a folder, or a single
        // file bound over an entry.
        entry.isMountPoint = MountPoint::isRoot(info, self.st_dev);
        // Blocks are units of 512 bytes whatever the file system's block size: 8 blocks make 4096
        // bytes. A sparse file therefore counts for less than its length.
        entry.size = entry.isDirectory ? 0 : static_cast<int64_t>(info.stx_blocks) * 512;
        entry.name = std::move(name);
        result.push_back(std::move(entry));
    }
    return result;
}

std::optional<std::vector<DirectoryReader::RawEntry>> DirectoryReader::rawEntries(const std::string& path, bool followLink)
{
    // With O_NOFOLLOW, opening fails if the last component is a link; links earlier in the path
    // are still followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0)
        return std::nullopt;
    return rawEntries(fd.get());
}

std::optional<std::vector<std::string>> DirectoryReader::names(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return names(fd.get());
}

std::optional<QList<DirectoryReader::Entry>> DirectoryReader::entries(const QString& path)
{
    std::optional<std::vector<RawEntry>> raw = rawEntries(path.toStdString());
    if (!raw)
        return std::nullopt;
    QList<Entry> result;
    result.reserve(static_cast<qsizetype>(raw->size()));
    for (const RawEntry& entry : *raw)
        result.append(Entry {QString::fromStdString(entry.name), entry.isDirectory, entry.isMountPoint, entry.size});
    return result;
}

} // namespace orlentis
