// Opening the edit of a recording bundle when the editor opens it: the
// bundle's edit.json, or a new edit made from its manifest.
#pragma once

#include "EditorKit/EditModel.h"
#include "OrlentisCore/Error.h"

#include <QString>
#include <functional>
#include <optional>

namespace orlentis {

// An edit.json that could not be read and could not be set aside either.
class EditOpenerError : public Error {
public:
    using Error::Error;
};

class EditOpener {
public:
    EditOpener() = delete;

    // The length in seconds of a bundle's recording, or nothing when it
    // cannot be measured.
    using DurationProbe = std::function<std::optional<double>(const QString& bundle)>;

    // May opening write into the bundle (set an unreadable edit aside)?
    enum class Access { readWrite,
        readOnly };
    // The edit, and where an unreadable edit.json was set aside (the new
    // file's path; empty when nothing was) and why it did not read.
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
    // The bundle's edit.json when it reads; otherwise a new edit from the
    // manifest (pointer and camera mirroring as recorded, the recording's
    // length from `screenDuration`, 0 when unknown). With read-write access
    // a file that exists but does not read is first set aside by the
    // bundle's keeper (BundleKeeper::setAside) to "edit (unreadable).json"
    // (or "edit (unreadable) (1).json", …) beside it, so that saving the new
    // edit cannot destroy it; read-only, it stays where it is. Throws the
    // manifest's error when the manifest is needed and cannot be read,
    // EditOpenerError when an unreadable file cannot be set aside. Blocks
    // while the duration is measured: call it off the main thread.
    static Opened open(const QString& bundle, const DurationProbe& screenDuration, Access access = Access::readWrite);
    // The same, with the recording's length from recordingLength().
    static Opened open(const QString& bundle, Access access = Access::readWrite);
    // The length the timeline plays (RecordingTracks::length(): that of the
    // longest track that can be read); none when the
    // manifest or every track is unreadable. Blocks while the tracks are probed.
    static std::optional<double> recordingLength(const QString& bundle);
};

} // namespace orlentis
