// Copies a file, a link or a whole folder by folder descriptors (FolderWalk):
// any depth, holes of sparse files kept as holes, modes and times kept; and
// takes the state of a tree, so that a copy can tell whether its original
// changed while it was being read.
#pragma once

#include "OrlentisCore/Cancellation.h"

#include <QtGlobal>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace orlentis {

class TreeCopy {
public:
    // What one entry of a tree was: where, what, which, how large and when
    // last written or changed.
    struct Entry {
        std::string path; // below the tree's top, "" for the top itself
        mode_t mode = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        timespec changed {};
        bool operator==(const Entry& other) const;
    };
    struct State {
        std::vector<Entry> entries; // in the walk's order
        qint64 bytes = 0; // the sizes of the files, together
        bool operator==(const State& other) const { return entries == other.entries; }
    };

    // The state of the entry `name` of the folder open at `parent` and of
    // everything below it, on disk `device`: 0, or the system's error number.
    static int state(int parent, const std::string& name, dev_t device, State& state,
        const CancellationToken* cancellation = nullptr);

    // Copies the entry `name` of the folder open at `from` (on disk `device`)
    // to the new entry `to` of the folder open at `into`, never replacing
    // anything, each file written to the disk before it is closed. A pipe, a socket or a device inside is refused (EOPNOTSUPP),
    // as is a folder of another disk (EXDEV). `copied` hears how many bytes
    // of the files have been read, after every piece. 0, or the system's
    // error number (ECANCELED once `cancellation` is cancelled); `made` is
    // set once `to` exists as this copy's own: the caller removes it when the
    // copy failed.
    static int copy(int from, const std::string& name, dev_t device, int into, const std::string& to,
        const std::function<void(qint64)>& copied, const CancellationToken* cancellation, bool& made);
};

} // namespace orlentis
