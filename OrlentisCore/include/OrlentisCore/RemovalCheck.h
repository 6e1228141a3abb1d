// The one answer to "may this be removed or moved now?", asked by every part
// of the application that deletes something or moves it to the Trash, so
// that none of them can forget a reason to leave an entry where it is:
//  - it is, or is part of, what a process still writes (WritingMark): the
//    entry itself, any folder above it up to the home folder (or the top of
//    its disk) and, for a move, anything below it;
//  - it cannot be told whether it is (the mark cannot be read), which counts
//    the same;
//  - an editor window or an export of any Orlentis of the user holds files of
//    a recording it is part of, or is, or holds (HoldRecords), or that cannot
//    be read;
//  - something is mounted there (a file or a folder: another disk, or a bind
//    mount of this one);
//  - it is no longer the entry that was measured (its device, inode, size or
//    time of change differ, or it is gone).
// A recording's keeper (BundleKeeper) says first, in its own words, what
// holds a recording the user moves to the Trash.
#pragma once

#include <QString>

#include <optional>
#include <sys/stat.h>

namespace orlentis {

// An entry as it was measured: which file it is and what it held then.
struct EntryIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0; // bytes (st_size)
    qint64 changed = 0; // time of its last change (st_ctime), in nanoseconds

    // The entry at `path`, not followed when it is a link; absent when it
    // cannot be looked at.
    static std::optional<EntryIdentity> of(const QString& path);
    static EntryIdentity of(const struct stat& st);
    bool operator==(const EntryIdentity& other) const = default;
};

class RemovalCheck {
public:
    // What is about to happen to the entry: a removal, which leaves a folder
    // being written inside it whole (TreeRemoval), or a move, which would
    // take such a folder along.
    enum class Action { remove,
        move };

    struct Refusal {
        enum class Kind { writing, // a folder being written holds it, is it, or is in it
            unknown, // it cannot be told whether one does, or whether it is held
            held, // an editor window or an export holds it
            mounted,
            changed };
        Kind kind;
        QString message; // the user's words, a sentence
    };

    // Why the entry at `path` (its own link not followed) may not be removed
    // or moved now, or nothing; `measured`, where given, is what it must
    // still be. A mount or a recording is said before a change. An entry
    // that is not there is refused only as changed.
    static std::optional<Refusal> refusal(const QString& path, Action action,
        const std::optional<EntryIdentity>& measured = std::nullopt);
};

} // namespace orlentis
