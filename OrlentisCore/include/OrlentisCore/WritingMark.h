// A folder or a file that a process is still writing, marked for every
// process of the user however each was started: the writer keeps it open and
// locked (a read lock of its open description, fcntl) as long as it writes,
// and the system drops the lock when the writer ends, however it ends. The
// mark is the folder's or the file's own: no file removed from a folder lifts
// it, and a file moved elsewhere carries it along. Whoever looks never waits
// and never keeps a writer from starting; a mark left by a writer that is
// gone counts for nothing. Where it cannot be told whether something is
// marked (it cannot be opened, its lock cannot be asked for), it counts as
// marked: nothing that may be a recording being made is taken for one that
// is not. Where the system keeps no locks at all, no mark can be missing, so
// only a recording not yet finished (its recovery manifest still there)
// counts so.
#pragma once

#include "OrlentisCore/FileDescriptor.h"

#include <QString>

namespace orlentis {

class WritingMark {
public:
    // The mark of earlier versions: a file of this name in the folder, kept
    // locked by its writer. Still read, since a writer of those may run.
    static constexpr const char* fileName = ".writing";

    // Marks the folder or regular file at `path` (made by the caller, who
    // writes it; a link is not followed). Throws FileError with the system's
    // reason when it cannot be opened; where the system keeps no locks there
    // (ENOLCK: a network home without a lock service), it is written
    // unmarked (isSeen()).
    explicit WritingMark(const QString& path);
    // The lock goes with the descriptor.
    ~WritingMark() = default;
    WritingMark(const WritingMark&) = delete;
    WritingMark& operator=(const WritingMark&) = delete;

    // False where the system could not lock it: other processes cannot see
    // that it is being written.
    bool isSeen() const { return m_seen; }
    // Why not, where it is not seen (the system's reason).
    const QString& unseenReason() const { return m_unseenReason; }
    // What is marked, open.
    int descriptor() const { return m_opened.get(); }

    // What a look at a folder or a file found.
    struct Look {
        enum class State { unmarked,
            marked,
            unknown };
        State state = State::unmarked;
        int error = 0; // for `unknown`: the system's error number
        // True for `marked` and `unknown`: the folder may be being written.
        bool mayBeWritten() const { return state != State::unmarked; }
    };
    // The entry at `path`.
    static Look look(const QString& path);
    // The entry `name` of the folder open at `parent` ("." for that folder
    // itself); a link there is not followed (it is not what is marked), and
    // anything but a folder or a regular file is unmarked.
    static Look look(int parent, const char* name);
    // The user's words for why it cannot be told whether `look` is marked.
    static QString unknownText(const Look& look);

    // Removes the mark a writer of an earlier version that is gone left in
    // the folder at `folder`.
    static void removeAbandoned(const QString& folder);

private:
    FileDescriptor m_opened;
    bool m_seen = true;
    QString m_unseenReason;
};

} // namespace orlentis
