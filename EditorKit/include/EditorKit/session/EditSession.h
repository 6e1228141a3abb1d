// Obtaining the edit of a recording bundle when the editor opens it: the
// bundle's edit.json, or a new edit made from its manifest.
#pragma once

#include "EditorKit/EditModel.h"
#include "OrlentisCore/Error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orlentis {

// An edit.json that could not be read and could not be set aside either.
class EditSessionError : public Error {
public:
    using Error::Error;
};

class EditSession {
public:
    EditSession() = delete;

    // The length in seconds of a bundle's recording, or nothing when it
    // cannot be measured.
    using DurationProbe = std::function<std::optional<double>(const QString& bundle)>;

    // The bundle's edit.json when it reads; otherwise a new edit from the
    // manifest (pointer and camera mirroring as recorded, the recording's
    // length from `screenDuration`, 0 when unknown). A file that exists but
    // does not read is first moved aside to "edit (unreadable).json" (or
    // "edit (unreadable) (1).json", …) beside it, so that saving the new edit
    // cannot destroy it. Throws the manifest's error when the manifest is
    // needed and cannot be read, EditSessionError when an unreadable file
    // cannot be moved aside. Blocks while the duration is measured: call it
    // off the main thread.
    static EditModel loadEdit(const QString& bundle, const DurationProbe& screenDuration);
    // The same, with the recording's length from recordingLength().
    static EditModel loadEdit(const QString& bundle);

    // May opening write into the bundle (set an unreadable edit aside)?
    enum class Access { readWrite,
        readOnly };
    // The edit as loadEdit() gives it, and where an unreadable edit.json was
    // set aside (the new file's path; empty when nothing was) and why it did
    // not read. Read-only, an unreadable file stays where it is and a new
    // edit is made all the same.
    struct Opened {
        Opened(EditModel edit, QString setAsideAs = {}, QString unreadableBecause = {})
            : edit(std::move(edit))
            , setAsideAs(std::move(setAsideAs))
            , unreadableBecause(std::move(unreadableBecause))
        {
        }
        EditModel edit;
        QString setAsideAs;
        QString unreadableBecause;
    };
    static Opened open(const QString& bundle, const DurationProbe& screenDuration, Access access = Access::readWrite);
    static Opened open(const QString& bundle, Access access = Access::readWrite);
    // The length the timeline plays (RecordingTracks::length(): that of the
    // longest track that can be read); none when the
    // manifest or every track is unreadable. Blocks while the tracks are probed.
    static std::optional<double> recordingLength(const QString& bundle);

    // Removes the files of the bundle's "backgrounds" and "audio" folders
    // that `edit` (the edit as saved) does not use and `kept` (absolute
    // paths, such as the pictures of saved presets) does not name: pictures
    // and sounds chosen once and replaced since. Hidden files (writes under
    // way) and anything but regular files and links stay. Returns how many
    // went; a file that cannot be removed is left.
    static int removeUnusedImports(const QString& bundle, const EditModel& edit, const QStringList& kept = {});

    // The base name an unreadable edit.json is set aside under.
    static const QString unreadableName; // "edit (unreadable)"
};

} // namespace orlentis
