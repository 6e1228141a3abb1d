// Copying a tree and taking its state (see TreeCopy.h).
#include "TreeCopy.h"

#include "FolderWalk.h"
#include "OrlentisCore/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace orlentis {
namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The path of an entry below the top, from the names of the folders open
// around it.
class Places {
public:
    void enter(const std::string& name) { m_folders.push_back(m_folders.empty() ? std::string() : path(name)); }
    void leave() { m_folders.pop_back(); }
    std::string path(const std::string& name) const
    {
        if (m_folders.empty())
            return {};
        return m_folders.back().empty() ? name : m_folders.back() + '/' + name;
    }

private:
    std::vector<std::string> m_folders;
};

class Snapshot : public FolderWalk::Visitor {
public:
    explicit Snapshot(TreeCopy::State& state)
        : m_state(state)
    {
    }
    int enter(int, const std::string& name, int, const struct stat& info) override
    {
        note(name, info);
        m_places.enter(name);
        return 0;
    }
    int leave(int, const std::string&, int, const struct stat&) override
    {
        m_places.leave();
        return 0;
    }
    int other(int, const std::string& name, const struct stat& info) override
    {
        note(name, info);
        if (S_ISREG(info.st_mode))
            m_state.bytes += info.st_size;
        return 0;
    }

private:
    void note(const std::string& name, const struct stat& info)
    {
        m_state.entries.push_back(
            TreeCopy::Entry {m_places.path(name), info.st_mode, info.st_ino, info.st_size, info.st_mtim, info.st_ctim});
    }
    TreeCopy::State& m_state;
    Places m_places;
};

constexpr size_t pieceSize = size_t(16) << 20;

// Copies the bytes [offset, end) of `in` to the same place of `out`: by the
// system where it can (sharing blocks on file systems that do), else read
// and written through a buffer on the heap.
int copyRange(int in, int out, off_t offset, off_t end, std::unique_ptr<char[]>& buffer, qint64& done,
    const std::function<void(qint64)>& copied, const CancellationToken* cancellation)
{
    bool bySystem = true;
    while (offset < end) {
        if (cancellation && cancellation->isCancelled())
            return ECANCELED;
        const size_t want = size_t(std::min<off_t>(end - offset, off_t(pieceSize)));
        ssize_t got = -1;
        if (bySystem) {
            off_t inOffset = offset;
            off_t outOffset = offset;
            got = ::copy_file_range(in, &inOffset, out, &outOffset, want, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                bySystem = false;
                continue;
            }
            if (got < 0)
                return errno;
        } else {
            if (!buffer)
                buffer = std::make_unique<char[]>(pieceSize);
            got = readAt(in, buffer.get(), want, offset);
            if (got < 0)
                return errno;
            for (ssize_t written = 0; written < got;) {
                const ssize_t n = ::pwrite(out, buffer.get() + written, size_t(got - written), offset + written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return n < 0 ? errno : ENOSPC;
                written += n;
            }
        }
        // The file ended early (it shrank while read): what is left is
        // written as a hole; the state taken afterwards tells of the change.
        if (got == 0)
            return 0;
        offset += got;
        done += got;
        if (copied)
            copied(done);
    }
    return 0;
}

class Copy : public FolderWalk::Visitor {
public:
    Copy(int into, std::string to, const std::function<void(qint64)>& copied, const CancellationToken* cancellation,
        bool& made)
        : m_into(into)
        , m_to(std::move(to))
        , m_copied(copied)
        , m_cancellation(cancellation)
        , m_made(made)
    {
    }

    int enter(int, const std::string& name, int, const struct stat&) override
    {
        const std::string target = targetName(name);
        if (::mkdirat(targetFolder(), target.c_str(), 0700) != 0)
            return errno;
        m_made = true;
        FileDescriptor folder(::openat(targetFolder(), target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info { };
        if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0)
            return errno;
        // Like the walk, one folder of the copy open at a time.
        m_folders.push_back(info);
        m_folder = std::move(folder);
        return 0;
    }

    int leave(int, const std::string&, int, const struct stat& info) override
    {
        // The mode and times last: the entries made inside needed a
        // writable folder and changed its time.
        const timespec times[2] = {info.st_atim, info.st_mtim};
        if (::fchmod(m_folder.get(), info.st_mode & 07777) != 0 || ::futimens(m_folder.get(), times) != 0)
            return errno;
        m_folders.pop_back();
        FileDescriptor above;
        if (!m_folders.empty()) {
            above = FolderWalk::openParent(m_folder.get(), m_folders.back());
            if (above.get() < 0)
                return errno;
        }
        m_folder = std::move(above);
        return 0;
    }

    int other(int parent, const std::string& name, const struct stat& info) override
    {
        const std::string target = targetName(name);
        const int folder = targetFolder();
        if (S_ISLNK(info.st_mode)) {
            std::string text(size_t(info.st_size) + 1, '\0');
            const ssize_t length = ::readlinkat(parent, name.c_str(), text.data(), text.size());
            if (length < 0)
                return errno;
            if (size_t(length) >= text.size())
                return EAGAIN; // it changed since it was looked at
            text.resize(size_t(length));
            if (::symlinkat(text.c_str(), folder, target.c_str()) != 0)
                return errno;
            m_made = true;
            const timespec times[2] = {info.st_atim, info.st_mtim};
            ::utimensat(folder, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
            return 0;
        }
        if (!S_ISREG(info.st_mode))
            return EOPNOTSUPP; // a pipe, socket or device: nothing a copy can keep
        return copyFile(parent, name, folder, target);
    }

private:
    int targetFolder() const { return m_folders.empty() ? m_into : m_folder.get(); }
    std::string targetName(const std::string& name) const { return m_folders.empty() ? m_to : name; }

    int copyFile(int parent, const std::string& name, int folder, const std::string& target)
    {
        // Non-blocking: a pipe put in the file's place must not hang the copy.
        const FileDescriptor in(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.get() < 0)
            return errno;
        struct stat info { };
        if (::fstat(in.get(), &info) != 0)
            return errno;
        if (!S_ISREG(info.st_mode))
            return EOPNOTSUPP;
        FileDescriptor out(::openat(folder, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return errno;
        m_made = true;
        const qint64 before = m_done;
        // Only the data is copied: holes stay holes, found where the file
        // system can tell them (else the whole file is data).
        int error = 0;
        for (off_t offset = 0; error == 0 && offset < info.st_size;) {
            off_t data = ::lseek(in.get(), offset, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // a hole to the end
            off_t hole = info.st_size;
            if (data < 0) {
                data = offset;
            } else {
                hole = ::lseek(in.get(), data, SEEK_HOLE);
                if (hole < 0)
                    hole = info.st_size;
            }
            hole = std::min(hole, info.st_size);
            m_done += data - offset; // holes count as copied
            error = copyRange(in.get(), out.get(), data, hole, m_buffer, m_done, m_copied, m_cancellation);
            offset = hole;
        }
        if (error == 0) {
            m_done = before + info.st_size;
            if (m_copied)
                m_copied(m_done);
        }
        const timespec times[2] = {info.st_atim, info.st_mtim};
        // On the disk before the copy is named and its original goes.
        if (error == 0
            && (::ftruncate(out.get(), info.st_size) != 0 || ::fchmod(out.get(), info.st_mode & 07777) != 0
                || ::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0))
            error = errno;
        if (const int closed = out.close(); error == 0)
            error = closed;
        return error;
    }

    const int m_into;
    const std::string m_to;
    const std::function<void(qint64)>& m_copied;
    const CancellationToken* m_cancellation;
    bool& m_made;
    // The folders of the copy from its top down to the one being filled,
    // which alone is open.
    std::vector<struct stat> m_folders;
    FileDescriptor m_folder;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_done = 0;
};

} // namespace

bool TreeCopy::Entry::operator==(const Entry& other) const
{
    return path == other.path && mode == other.mode && inode == other.inode && size == other.size
        && sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

int TreeCopy::state(int parent, const std::string& name, dev_t device, State& state,
    const CancellationToken* cancellation)
{
    state = State();
    Snapshot snapshot(state);
    return FolderWalk::walk(parent, name, device, snapshot, cancellation);
}

int TreeCopy::copy(int from, const std::string& name, dev_t device, int into, const std::string& to,
    const std::function<void(qint64)>& copied, const CancellationToken* cancellation, bool& made)
{
    made = false;
    Copy copy(into, to, copied, cancellation, made);
    return FolderWalk::walk(from, name, device, copy, cancellation);
}

} // namespace orlentis
