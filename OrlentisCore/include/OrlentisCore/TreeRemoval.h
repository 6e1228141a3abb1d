// Deletes one entry of a folder with everything below it, without ever
// following a symbolic link or leaving the folder, even when the tree is
// changed by someone else during the walk: every step is made relative to a
// descriptor of a directory already opened with O_NOFOLLOW (FolderWalk), at
// any depth.
#pragma once

#include <QString>

namespace orlentis {

class WritingMark;

class TreeRemoval {
public:
    // Removes `name` from the directory at `folder` (itself opened as given).
    // A link is removed as a link; a directory is emptied and removed; a
    // folder where something is mounted (another disk, or a bind mount of
    // this one), `name` itself too, is left alone (EXDEV), and so is a
    // folder or file a living process still writes into (WritingMark; EBUSY),
    // or of which that cannot be told (the system's reason), but for the
    // folder `own` marks, whose writer removes it. Goes on past entries it
    // cannot remove and returns the first errno met, or 0 when all is gone.
    static int removeEntry(const QString& folder, const QString& name, const WritingMark* own = nullptr);
    // The same for `name` in the directory open at `folder`.
    static int removeEntry(int folder, const char* name, const WritingMark* own = nullptr);
};

} // namespace orlentis
