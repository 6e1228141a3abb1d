// Turns a recording bundle and its edit into one finished file: an MP4 or
// MOV movie (pictures composed by the render scene, sound mixed by the audio
// renderer, encoded and muxed in one pass) or a looping animated GIF. The
// editor runs it as a job; the file appears at its destination only once it
// is complete.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/export/ExportProgress.h"
#include "EditorKit/export/ExportSettings.h"
#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/Error.h"

#include <QString>
#include <memory>
#include <vector>

namespace orlentis {

struct EditTimeline;
class FrameSource;
struct SceneResources;

class RecordingExporter {
public:
    RecordingExporter() = delete;

    class Failure : public Error {
    public:
        enum class Kind {
            unsupported, // no encoder for the format on this system
            writeFailed, // the movie or GIF could not be written: the encoder or the disk refused
            nothingToExport, // the edit is 0 seconds long: not one frame
            unreadable, // a track of the recording could not be read while exporting
        };
        // `details`: the library's own reason, when there is one.
        explicit Failure(Kind kind, const QString& details = {});
        // Failed because of `cause`, whose words become the details; a full
        // disk is named in the message.
        Failure(Kind kind, const std::exception& cause);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // Exports `edit` of the bundle as `settings` say to `destination` (or the
    // next free name beside it, should that be taken meanwhile) and returns
    // the path written. The file is written under a hidden temporary name and
    // appears only when complete; a failure or cancellation leaves nothing.
    // `resources` are the editor's already loaded ones, or none. `progress`
    // may be called from any thread, at most every 0.2 s, and ends with
    // exactly 1. Throws the manifest's or timeline's error, Failure (also
    // for an edit of 0 seconds, before anything is written; what the encoder
    // or the disk refused is writeFailed, with its words as details), or
    // CancellationError.
    static QString exportRecording(const QString& bundle, const EditModel& edit, const ExportSettings& settings,
        const QString& destination, std::shared_ptr<const SceneResources> resources,
        const ExportProgress::Sink& progress, const CancellationToken& token);

    // The output times of an export: k / fps for every k with k / fps below
    // the duration (each a product, never a running sum).
    static std::vector<double> frameTimes(double duration, int fps);

    // Encodes the timeline as an MP4 or MOV movie at `path`. Progress stops
    // short of 1: the caller reports completion once the file is in place.
    // A timeline without a single frame is refused (nothingToExport) before
    // anything is written; so is it by writeGif().
    static void writeMovie(const EditTimeline& timeline, FrameSource& frames, ExportSettings::Format format,
        const QString& path, ExportProgress& progress, const CancellationToken& token);
    // Writes the timeline's pictures as a GIF at `fps` frames per second.
    // GIF delays are whole hundredths: they vary by one (15 fps: 7, 7, 6, …)
    // so that every picture starts within a hundredth of its time.
    static void writeGif(const EditTimeline& timeline, FrameSource& frames, int fps, const QString& path,
        ExportProgress& progress, const CancellationToken& token);
};

} // namespace orlentis
