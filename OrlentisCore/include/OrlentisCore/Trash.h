// Moving files and folders to the user's Trash as the desktop's Trash rules
// want it, so that any file manager lists them and puts them back where they
// were: the item goes to the "files" folder of the Trash of the disk it is
// really on, whatever links lead to its folder (the home Trash, else the
// .Trash/<uid> or .Trash-<uid> at the top of that disk), and a
// record of the same name in "info" says where it came from (the path
// percent-encoded) and when (local time). The home Trash is used only as a
// folder of the user's own that nobody else may write; it may be a link to
// one (followed), a disk's Trash may not. Where the system refuses to rename across two mounts
// of one disk (a bind mount), the item is copied into the Trash under a
// hidden name, named with its record only once whole, and only then is the
// original removed, by folder descriptors, and only if it did not change
// while it was copied. Every part of the application that moves something
// to the Trash goes through here.
#pragma once

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/RemovalCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace orlentis::Trash {

// The item changed while it was being copied to the Trash (a file still
// being written, a folder that gained or lost something): the copy was
// withdrawn and the item left where it was, whole.
class ChangedError : public FileError {
public:
    ChangedError();
};

// The item may not be moved now (RemovalCheck): it is part of a recording
// still being made, or that cannot be told, or something is mounted there.
// Nothing moved.
class RefusedError : public FileError {
public:
    explicit RefusedError(const RemovalCheck::Refusal& refusal);
    RemovalCheck::Refusal::Kind kind() const { return m_kind; }

private:
    RemovalCheck::Refusal::Kind m_kind;
};

// What a move that has to copy reports to and listens to: the fraction of
// the copy done, from the moving thread, and a request to stop (the move
// then ends with CancellationError and leaves the item where it was).
struct Progress {
    std::function<void(double)> report;
    std::optional<CancellationToken> cancellation;
};

// The home Trash: $XDG_DATA_HOME/Trash (~/.local/share/Trash).
QString homeTrash();

// Moves the file, folder or link at `path` (not followed) to the Trash and
// returns where it went. The record is complete before it is named, and it
// is named before the item moves: a crash leaves at most a record whose
// item never went (which file managers pass over), never half a record or
// an item without one. A copy is made under a hidden name with a hidden
// record beside it, both named together once the copy is whole; what a
// crashed move left behind goes with the next move that copies into that
// Trash. Throws
// FileError (with the system's reason) when the item is missing or its disk
// has no Trash we may use, ChangedError when it changed during its copy;
// then nothing moved, but for a copied item whose removal failed part way
// (its whole copy and record stay in the Trash).
QString moveToTrash(const QString& path, const Progress& progress = {});

// The text of a record: `path` as the record names it (absolute for the home
// Trash, relative to the disk's top folder for a disk's own Trash),
// percent-encoded byte by byte but for "/" and the unreserved characters.
QByteArray infoRecord(const QString& path, const QDateTime& deleted);

} // namespace orlentis::Trash
