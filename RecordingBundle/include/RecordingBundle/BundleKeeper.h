// The one keeper of a recording bundle's files on disk: it makes the bundle's
// folder, keeps and gives back the room a recording reserves, writes the
// recording's recovery.json and project.json, sets an unreadable edit aside,
// and knows every picture and sound imported into the bundle and who holds
// each: the saved edit, every edit set aside, the presets (by the file they
// lead to) and the holds of open editor windows and of exports, running or
// queued, in this process or another. Every removal from a bundle, its move
// to the Trash and its reserved room go through here, so that nothing still
// needed goes.
//
// Holds are known in the process that takes them, and written down for
// others as files in the folder every Orlentis of the user shares
// (InstanceFolder, below the home folder), one folder per bundle (by its real
// path), each kept locked (flock) by the process that holds it: the system
// drops the lock when that process ends, however it ends, so a hold left
// behind by a crash counts for nothing and is cleared by the next look.
// Where no folder of holds can be read, anything may be held: nothing is
// removed and the bundle stays out of the Trash. Nothing is written into
// the bundle for a hold.
#pragma once

#include "OrlentisCore/Error.h"
#include "OrlentisCore/Trash.h"
#include "OrlentisCore/WritingMark.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace orlentis {

struct RecordingManifest;

// A bundle that cannot go while something still uses it; the message says
// what ("it is being exported.").
class BundleHeldError : public Error {
public:
    using Error::Error;
};

class BundleKeeper {
public:
    explicit BundleKeeper(QString bundle);

    const QString& bundle() const { return m_bundle; }

    // --- The folder ------------------------------------------------------------
    // Makes the folder `planned` (and the folders above it), or, when that
    // name is taken (another recording's), "<name> (1).orrec", "(2)", …,
    // each made exclusively: an existing folder is never reused. Throws
    // FileError with the system's reason.
    static BundleKeeper create(const QString& planned);
    // Removes the whole bundle: only for one this process made and nothing
    // else can have opened yet (a recording that did not start, or recorded
    // nothing), while `own`, its mark of being recorded where it has one,
    // still keeps everyone else away; the mark goes after.
    void removeAll(const WritingMark* own = nullptr) const;
    // Marks the bundle as being recorded (WritingMark) for as long as the
    // mark lives: no process of the user then finishes it as an unfinished
    // recording, moves it to the Trash or cleans it away. Throws FileError.
    std::unique_ptr<WritingMark> markRecording() const;
    // True while a living process records into the bundle.
    bool isBeingRecorded() const;
    // Throws BundleHeldError ("it is being recorded.") while it is, and
    // where it cannot be told whether it is (WritingMark::unknownText).
    void refuseWhileRecorded() const;
    // Moves the bundle to the Trash (Trash::moveToTrash) and returns where it
    // went. Throws BundleHeldError while it is being recorded, while a hold names one of its files (an
    // export still reads them, an editor window of another Orlentis shows
    // them) or while nobody can say what is held, FileError when the move
    // fails. A move that copies reports to and listens to `progress`.
    QString moveToTrash(const Trash::Progress& progress = {}) const;

    // --- The room a recording keeps ---------------------------------------------
    // How much room a recording keeps for its manifest, so that a recording
    // stopped by a full disk still gets its project.json.
    static constexpr qint64 reservedBytes = 256 * 1024;
    // Gives the bundle's reserve file reservedBytes of real blocks; throws
    // FileError (nothing is left behind then).
    void reserveRoom() const;
    // Gives that room back; nothing happens when there is none.
    void releaseRoom() const;

    // --- The recording's manifest -------------------------------------------------
    // recovery.json, written while recording. Throws what writing throws.
    void writeRecovery(const RecordingManifest& manifest) const;
    // project.json, then, only when it reads back as written, recovery.json
    // goes. Throws FileError; recovery.json then stays.
    void writeProject(const RecordingManifest& manifest) const;
    // Removes recovery.json; throws FileError unless it is gone.
    void removeRecovery() const;

    // --- The edit's recovery ----------------------------------------------------
    // The base name an unreadable edit is set aside under.
    static const QString setAsideName; // "edit (unreadable)"
    // Renames the bundle's file at `path` to the first free "edit
    // (unreadable)…json" name beside it and returns that name's path (empty
    // when the file went meanwhile); the rename never replaces a file.
    // Throws FileError with the system's reason when it cannot be renamed.
    QString setAside(const QString& path) const;

    // --- Imported pictures and sounds, and who holds them -----------------------
    // The folders of the bundle its imports are copied into.
    static const QStringList importFolders; // "backgrounds", "audio"

    enum class Holder {
        edit, // edit.json names it
        setAsideEdit, // an edit set aside names it
        preset, // a saved preset leads to it
        editor, // an open editor window's edit names it
        exporting, // an export, running or queued, will read it
        unknown, // no folder of holds can be read: anyone may hold it
    };

    // A hold on files of the bundle (paths inside it, as an edit names them,
    // or absolute ones): while it lives, none of them is removed and the
    // bundle does not go to the Trash. Released when destroyed, on any thread.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        friend class BundleKeeper;
        explicit Hold(quint64 local);
        const quint64 m_local;
        int m_descriptor = -1; // its file, where it could be written down
        QString m_path;
    };
    // A hold on `files` for `holder`, never null: it holds in this process
    // even where it cannot be written down for others (said in the log).
    std::unique_ptr<Hold> hold(Holder holder, const QStringList& files) const;

    // Every file of the import folders (hidden ones, writes under way, and
    // anything but regular files and links left out), by its path, with who
    // holds it; `presetFiles` are the files saved presets name, absolute,
    // as they were stored.
    struct Import {
        QString path;
        QList<Holder> holders;
    };
    QList<Import> imports(const QStringList& presetFiles = {}) const;

    // Removes the imports nobody holds and returns how many went; a file
    // that cannot be removed stays.
    int removeUnheld(const QStringList& presetFiles = {}) const;

private:
    QString path(const QString& name) const;
    // A file an edit or a hold names, as a path: relative names (also into
    // the bundle's folders) against `bundle`.
    static QString inBundle(const QString& bundle, const QString& file);
    // The name of the bundle's folder of holds.
    QString holdKey() const;
    struct Held {
        Holder holder;
        QStringList files;
    };
    struct LiveHolds {
        QList<Held> holds;
        bool complete; // false: no place that keeps holds could be read
        QString refusal; // then, where known, what keeps it from being read
    };
    // The holds of live holders, this process's and others'; those of
    // holders that are gone are cleared.
    LiveHolds liveHolds() const;

    QString m_bundle;
};

} // namespace orlentis
