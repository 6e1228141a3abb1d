// Where output files go and under which name, and writing them through a
// hidden temporary file so that nothing is ever overwritten and a failed or
// cancelled write leaves nothing behind.
#pragma once

#include "OrlentisCore/Cancellation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orlentis {

// An output's name before it is made free and fitted: the name it is made
// from ("clip") and what the tool adds to it (" (converted)").
struct OutputName {
    QString base;
    QString suffix;
};

class OutputPolicy {
public:
    struct Destination {
        enum class Kind { folder,
            nextToInput };
        Kind kind = Kind::nextToInput;
        QString folder; // only for Kind::folder

        static Destination nextToInput() { return {}; }
        static Destination inFolder(const QString& path) { return {Kind::folder, path}; }
        bool operator==(const Destination& other) const
        {
            return kind == other.kind && (kind == Kind::nextToInput || folder == other.folder);
        }
    };

    OutputPolicy() = default;
    OutputPolicy(Destination destination, QString fallbackFolder);

    Destination destination;
    QString fallbackFolder;

    // ~/Downloads/Orlentis (not created in advance).
    static QString defaultFolder();

    // The folder for outputs derived from `input` (a file path). Creates nothing.
    QString folder(const std::optional<QString>& input) const;

    // A path that does not exist yet: base name (given, else the input's name
    // less its last extension, else "Untitled"), then the suffix, made free
    // with " (1)", " (2)", … in the folder that folder(input) chooses, and
    // shortened to fit its file system (see fittedName). The
    // path is claimed for the caller until write() to it ends (or
    // releaseClaim()), so concurrent callers get different paths.
    QString availablePath(const std::optional<QString>& input, const std::optional<QString>& baseName,
        const QString& suffix, const QString& pathExtension) const;

    // The file name "base suffix (number).ext" (no numbering for 0, no
    // point without an extension) within `limit` bytes of the file system's
    // encoding: the base is shortened first, then the suffix, each cut
    // between two characters; the numbering and the extension stay.
    // availablePath() and uniquePath() name every path this way, with the
    // limit of the folder's file system.
    static QString fittedName(const OutputName& name, quint64 number, const QString& pathExtension, qsizetype limit);

    // Gives up a path from availablePath() that will not be written after all.
    static void releaseClaim(const QString& path);

    // The first free path "name.ext", "name (1).ext", … in `folder`, passing
    // over paths claimed by availablePath(); claims nothing itself. A folder
    // of that name makes it taken just as a file would.
    static QString uniquePath(const QString& folder, const QString& name, const QString& pathExtension);

    // Writes a file to `target` (or, when a file was put there meanwhile, the
    // next free name made from the same name as the target) through a hidden
    // ".<UUID>.partial.<ext>" file in the target's folder, which exists
    // (empty) and is locked by this process until it is moved into place or
    // removed; for that long the ledger of writes under way (a file of the
    // user's state folder) names its folder. `body` receives the temporary path and writes the whole file
    // there, replacing the content but not the file. Creates missing folders.
    // The first write of the process into a folder removes the partial files
    // left there by writes that never ended (removeAbandonedPartials). Throws the folder or move
    // error (FileError), the body's error, or CancellationError when `token`
    // was cancelled by the time the body returned; in the last three cases the
    // temporary file has been removed. Returns the final path.
    static QString write(const QString& target, const std::function<void(const QString& temporaryPath)>& body,
        const CancellationToken& token = CancellationToken());

    // Removes from `folder` the partial files of writes that will never end,
    // their process having died (a kill, a crash, a power cut): files named
    // as write() names them, the user's own regular files, that no live
    // write holds locked. Nothing else is touched. Returns how many went.
    static int removeAbandonedPartials(const QString& folder);
    // The same in the folder open at `directory`.
    static int removeAbandonedPartialsIn(int directory);
    // What writes killed with their process left wherever they wrote: the
    // partial files in each folder that the ledger names for a write whose
    // process has gone (reached without following a link; a live write's
    // entry stays), and the scratch folders of processes that have gone
    // (ScratchFolder::removeAbandoned). Returns how many partial files went.
    static int removeAbandonedWrites();
    // The launch's sweep: removeAbandonedWrites(), then removeAbandonedPartials()
    // for each of `folders` not swept yet by this process (duplicates once; a
    // later write into it sweeps no more), on a thread of its own so that a
    // slow folder holds up nobody; quitting waits for it.
    static void removeAbandonedPartialsSoon(const QStringList& folders);

    bool operator==(const OutputPolicy& other) const
    {
        return destination == other.destination && fallbackFolder == other.fallbackFolder;
    }
};

} // namespace orlentis
