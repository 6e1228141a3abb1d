// Removing a tree by folder descriptors (see TreeRemoval.h).
#include "OrlentisCore/TreeRemoval.h"

#include "FolderWalk.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/WritingMark.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {
namespace {

// Removes what it meets, folders once emptied, and keeps the first error
// while it goes on with the rest.
class Removal : public FolderWalk::Visitor {
public:
    int first = 0;
    const WritingMark* own = nullptr;

    int enter(int, const std::string&, int folder, const struct stat& info) override
    {
        // A folder a living process still writes into (a recording being
        // made), or one of which that cannot be told, stays whole, and so
        // does the way to it; but the one whose mark the caller holds.
        const WritingMark::Look look = isOwn(info) ? WritingMark::Look {} : WritingMark::look(folder, ".");
        if (look.mayBeWritten()) {
            note(look.state == WritingMark::Look::State::marked ? EBUSY : look.error);
            return FolderWalk::passOver;
        }
        return 0;
    }
    int leave(int parent, const std::string& name, int, const struct stat&) override
    {
        note(::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno);
        return 0;
    }
    int other(int parent, const std::string& name, const struct stat& info) override
    {
        // A recording's track another program moved here while it is
        // written stays too.
        if (S_ISREG(info.st_mode)) {
            const WritingMark::Look look = WritingMark::look(parent, name.c_str());
            if (look.mayBeWritten()) {
                note(look.state == WritingMark::Look::State::marked ? EBUSY : look.error);
                return 0;
            }
        }
        note(::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno);
        return 0;
    }
    int failed(int parent, const std::string& name, int error) override
    {
        // Replaced by a link or a file since it was looked at: that goes
        // instead, never what it points to.
        if (error == ELOOP || error == ENOTDIR)
            error = ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
        note(error);
        return 0;
    }

private:
    bool isOwn(const struct stat& info) const
    {
        struct stat marked { };
        return own && ::fstat(own->descriptor(), &marked) == 0 && marked.st_dev == info.st_dev
            && marked.st_ino == info.st_ino;
    }
    void note(int error)
    {
        // Gone meanwhile is as good as removed.
        if (error != 0 && error != ENOENT && first == 0)
            first = error;
    }
};

} // namespace

int TreeRemoval::removeEntry(int folder, const char* name, const WritingMark* own)
{
    const std::string entry(name ? name : "");
    if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos)
        return EINVAL;
    struct stat self { };
    if (::fstat(folder, &self) != 0)
        return errno;
    struct stat top { };
    if (::fstatat(folder, name, &top, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    Removal removal;
    removal.own = own;
    const int stopped = FolderWalk::walk(folder, entry, self.st_dev, removal);
    // A walk that stopped part way (a folder it could not go back up to)
    // left the rest where it was.
    return removal.first != 0 ? removal.first : stopped;
}

int TreeRemoval::removeEntry(const QString& folder, const QString& name, const WritingMark* own)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return EINVAL;
    const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    return removeEntry(fd.get(), QFile::encodeName(name).constData(), own);
}

} // namespace orlentis
