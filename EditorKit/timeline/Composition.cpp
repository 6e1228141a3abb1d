// The composition value (see Composition.h).
#include "EditorKit/timeline/Composition.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

// Keeps tracks of pieces that map source time to output time. The pieces of a track stay ordered
// by output start, which the binary searches rely on: insertion looks up the right slot, and
// scaling moves piece bounds without changing their order. The length of the whole is read from
// the last pieces.
const TrackPiece* CompositionTrack::pieceAt(Ticks output) const
{
    auto it = std::upper_bound(pieces.begin(), pieces.end(), output,
        [](Ticks t, const TrackPiece& piece) { return t < piece.output.start; });
    if (it == pieces.begin())
        return nullptr;
    --it;
    return it->output.contains(output) ? &*it : nullptr;
}

int Composition::addTrack(CompositionTrack::Kind kind, const QString& path)
{
    CompositionTrack track;
    track.id = m_nextId++;
    track.kind = kind;
    track.path = path;
    m_tracks.push_back(std::move(track));
    return m_tracks.back().id;
}

// The id counter is not wound back, so addTrack does not hand out the removed id again.
void Composition::removeTrack(int id)
{
    std::erase_if(m_tracks, [id](const CompositionTrack& track) { return track.id == id; });
}

const CompositionTrack* Composition::track(int id) const
{
    for (const auto& track : m_tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

CompositionTrack* Composition::mutableTrack(int id)
{
    return const_cast<CompositionTrack*>(track(id));
}

// Later pieces are not pushed back to make room. An unknown track or an empty source changes
// nothing.
void Composition::insert(int trackId, TickRange source, Ticks at)
{
    CompositionTrack* target = mutableTrack(trackId);
    if (!target || source.isEmpty())
        return;
    TrackPiece piece {{at, source.duration}, source};
    auto it = std::upper_bound(target->pieces.begin(), target->pieces.end(), at,
        [](Ticks t, const TrackPiece& p) { return t < p.output.start; });
    target->pieces.insert(it, piece);
}

// Stretches or shrinks a span of output time on all tracks at once. Source ranges stay as they
// are, which is what changes a piece's speed.
void Composition::scale(TickRange range, Ticks duration)
{
    if (range.isEmpty() || duration < 0)
        return;
    const Ticks shift = duration - range.duration;
    // Whole-tick positions inside the range, rounded as media times are.
    const auto map = [&](Ticks t) {
        if (t <= range.start)
            return t;
        if (t >= range.end())
            return t + shift;
        // Scaling 100–300 to a duration of 100 maps 200 to 150, while 400, past the range, shifts
        // to 300.
        return range.start
            + Ticks(std::llround(double(t - range.start) * double(duration) / double(range.duration)));
    };
    for (auto& track : m_tracks) {
        for (auto& piece : track.pieces) {
            const Ticks start = map(piece.output.start);
            const Ticks end = map(piece.output.end());
            piece.output = TickRange::fromBounds(start, end);
        }
        // Short pieces can round to nothing, and a duration of 0 empties all inside the range.
        std::erase_if(track.pieces, [](const TrackPiece& p) { return p.output.isEmpty(); });
    }
}

Ticks Composition::duration() const
{
    Ticks end = 0;
    for (const auto& track : m_tracks)
        if (!track.pieces.empty())
            end = std::max(end, track.pieces.back().output.end());
    return end;
}

} // namespace orlentis
