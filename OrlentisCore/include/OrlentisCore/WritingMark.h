// A folder that a process is still writing, marked for every process of the
// user however each was started: the writer keeps the file ".writing"
// inside it open and locked (flock) for as long as it writes, and the system
// drops the lock when the writer ends, however it ends. Whoever looks never
// waits and never keeps a writer from starting; a mark left by a writer
// that is gone counts for nothing.
#pragma once

#include "OrlentisCore/FileDescriptor.h"

#include <QString>

namespace orlentis {

class WritingMark {
public:
    static constexpr const char* fileName = ".writing";

    // Marks the folder at `folder` (made by the caller, who writes it).
    // Throws FileError with the system's reason.
    explicit WritingMark(const QString& folder);
    // The mark's file goes, then the lock.
    ~WritingMark();
    WritingMark(const WritingMark&) = delete;
    WritingMark& operator=(const WritingMark&) = delete;

    // True while a living process marks the folder at `folder`.
    static bool isMarked(const QString& folder);
    // The same for the entry `name` of the folder open at `parent`; a link
    // there is not followed (it is no marked folder).
    static bool isMarked(int parent, const char* name);
    // Removes the mark a writer that is gone left in the folder at `folder`.
    static void removeAbandoned(const QString& folder);

private:
    QString m_path;
    FileDescriptor m_file;
};

} // namespace orlentis
