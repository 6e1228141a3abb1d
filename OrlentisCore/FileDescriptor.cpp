// Whole writes and reads at a place on a descriptor (see FileDescriptor.h).
#include "OrlentisCore/FileDescriptor.h"

namespace orlentis {

int writeAll(int fd, const char* data, size_t size)
{
    size_t written = 0;
    while (written < size) {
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

ssize_t readAt(int fd, void* buffer, size_t size, off_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace orlentis
