// An open file descriptor that closes itself.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orlentis {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    // Hands the descriptor over: closing it is the caller's job from now on.
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and returns the close's own error (0 when none): where a
    // file system reports a late write failure.
    int close()
    {
        if (m_fd < 0)
            return 0;
        return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Writes all `size` bytes at `data` to `fd`, starting again where a signal
// interrupted. Returns 0, or the error number of the write that failed; a
// write that wrote nothing without an error number counts as a full disk
// (ENOSPC).
int writeAll(int fd, const char* data, size_t size);

// pread() of up to `size` bytes at `offset`, started again when a signal
// interrupts it: what pread() returns, with errno set when that is -1.
ssize_t readAt(int fd, void* buffer, size_t size, off_t offset);

// The names in the folder open at `directory`, without "." and "..": empty
// when it cannot be read.
std::vector<std::string> folderEntries(int directory);
// The same into `names`, for a caller that must not take a folder it could
// not read for an empty one: 0, or the system's error number (`names` then
// holds what was read before it).
int folderEntries(int directory, std::vector<std::string>& names);

// Opens `name` in the folder open at `folder` when it is a regular file of
// this user's that no process holds locked, and locks it: a file whose
// writer has gone, which the caller may now remove. Never follows a link
// nor waits on a FIFO. -1 for anything else; `opened` describes the file.
FileDescriptor openAbandonedFile(int folder, const char* name, struct stat& opened);
// Removes `name` from `folder` when it still names the file `opened`
// describes (nothing put in its place meanwhile); true when it went.
bool removeIfStill(int folder, const char* name, const struct stat& opened);

// Opens the folder at the absolute `path` for reading its entries, one
// component after another, without following any link on the way (nor
// "..", nor a relative path): a folder that cannot be reached so gives -1.
FileDescriptor openFolderWithoutLinks(const char* path);

} // namespace orlentis
