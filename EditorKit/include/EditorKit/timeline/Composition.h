// The arrangement of an edited recording: tracks of pieces of media files laid
// end to end on the output timeline, each piece saying which stretch of its
// file plays over which stretch of output time (and so at what speed). A
// plain value: building it only looks at the files' facts, and players and
// exporters read it from any thread.
#pragma once

#include "EditorKit/timeline/Ticks.h"

#include <QString>
#include <optional>
#include <vector>

namespace orlentis {

struct TrackPiece {
    TickRange output; // where it plays on the edited timeline
    TickRange source; // the stretch of the file (in the file's own time) that plays there

    // Source seconds per output second.
    double speed() const
    {
        return output.duration > 0 ? double(source.duration) / double(output.duration) : 1.0;
    }
    bool operator==(const TrackPiece&) const = default;
};

struct CompositionTrack {
    enum class Kind { screen,
        camera,
        system,
        mic,
        clip };

    int id = 0; // chosen by the composition, 1 upwards, never reused
    Kind kind = Kind::screen;
    QString path; // the media file
    std::vector<TrackPiece> pieces; // in output order, not overlapping

    bool isVideo() const { return kind == Kind::screen || kind == Kind::camera; }
    bool isEmpty() const { return pieces.empty(); }
    // The piece playing at an output time, if any.
    const TrackPiece* pieceAt(Ticks output) const;
};

class Composition {
public:
    // Adds an empty track and returns its id.
    int addTrack(CompositionTrack::Kind kind, const QString& path);
    void removeTrack(int id);
    const CompositionTrack* track(int id) const;
    const std::vector<CompositionTrack>& tracks() const { return m_tracks; }

    // Places `source` of the track's file at output time `at`, played as recorded.
    void insert(int trackId, TickRange source, Ticks at);

    // Stretches or squeezes everything inside `range` (in all tracks) to last
    // `duration`; pieces after the range move by the difference.
    void scale(TickRange range, Ticks duration);

    // The end of the last piece of any track.
    Ticks duration() const;

    bool operator==(const Composition&) const = default;

private:
    CompositionTrack* mutableTrack(int id);
    std::vector<CompositionTrack> m_tracks;
    int m_nextId = 1;
};

} // namespace orlentis
