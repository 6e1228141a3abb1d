// The track files of a recording as they are found on opening it: which can
// be read, how much of each, and so how long the recording is. A recording
// whose process died, or whose files were cut short or emptied later, is
// edited and exported from what can still be read; the editor tells the user
// which track is damaged and how much of it is left. The library, the editor
// and the export all take a recording's length from here.
#pragma once

#include "MediaKit/MediaInfo.h"
#include "RecordingBundle/OpenedRecording.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace orlentis {

// A media file's facts (tracks, their time ranges, the file's duration)
// without decoding it; throws the reading error when it cannot be opened.
using MediaProbe = std::function<media::MediaInfo(const QString& path)>;
// The facts as the media layer reads them from the file.
MediaProbe mediaFileProbe();

class RecordingTracks {
public:
    struct Track {
        enum class State {
            intact,
            truncated, // cut short: only its first `readable` seconds are left
            empty, // opens, but holds nothing of its kind
            unreadable, // missing, or not a movie any more
            forbidden, // whole, perhaps, but the user may not read it
        };
        QString name; // as in the manifest: "screen", "system", "mic", "camera"
        State state = State::intact;
        double readable = 0; // seconds of it that can be read
        // Where its readable part ends on the screen track's clock (its
        // offset applied); none when it has nothing readable or no offset.
        std::optional<double> end;
        QString details; // the library's reason when it cannot be read at all

        bool isReadable() const { return state == State::intact || state == State::truncated; }
    };

    // Looks at every track the manifest lists. Never throws.
    static RecordingTracks check(const OpenedRecording& recording, const MediaProbe& probe = mediaFileProbe());

    // The screen track's file: the manifest's entry, else "screen.mov"; none
    // when that is not a regular file inside the bundle.
    static std::optional<QString> screenPath(const OpenedRecording& recording);
    // The screen track's condition alone.
    static Track screen(const OpenedRecording& recording, const MediaProbe& probe);

    const std::vector<Track>& tracks() const { return m_tracks; }
    const Track* track(const QString& name) const;
    bool isIntact() const;

    // How long the recording is, on the screen track's clock: the latest
    // end among the tracks that can be read (the screen's last picture holds
    // till then); none when nothing can be read.
    std::optional<double> length() const;
    // The same with the screen's condition already known (`screen`).
    static std::optional<double> length(const Track& screen, const OpenedRecording& recording, const MediaProbe& probe);
    static std::optional<double> length(const OpenedRecording& recording, const MediaProbe& probe = mediaFileProbe());

    // What the editor tells the user about the damaged tracks and those it
    // may not read, in the application's words; empty when every track is
    // whole, and when nothing can be read (opening the recording fails then,
    // with its own message). In a recording that stopped before the user
    // stopped it (the manifest's stopReason), a track cut short at that
    // stop is no damage: the editor's banner says why it ends there.
    QString notice() const;
    // Whether the recording never got a picture of the screen: its process
    // ended before the first one reached the screen track, which never
    // received a sample and has no file (a recording recovered after a
    // kill). Such a recording is not damaged; it has no picture, and its
    // other tracks have no place on a timeline without one.
    static bool hasNoPicture(const OpenedRecording& recording);
    // What the library and the editor say of such a recording.
    static QString noPictureText();
    // A track's name as the application shows it ("Screen", "System Sound",
    // "Microphone", "Camera").
    static QString title(const QString& name);

private:
    std::vector<Track> m_tracks;
    bool m_stoppedEarly = false;
};

} // namespace orlentis
