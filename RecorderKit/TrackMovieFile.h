// The movie file of one recorded track: H.264 pictures or AAC sound in a
// QuickTime movie written as fragments of two seconds, each flushed to disk
// as it is cut, so that a recording whose process dies stays readable up to
// its last fragment. Tuned for capture: the encoder runs in real time with
// no look-ahead and hands each picture on at once.
#pragma once

#include "RecorderKit/TrackWriter.h"

namespace orlentis {

// Throws MediaError (the library's own text) when the file or the encoder
// cannot be set up.
std::unique_ptr<TrackOutput> makeTrackMovieFile(
    const QString& path, const std::optional<TrackOutput::Video>& video, const std::optional<TrackOutput::Audio>& audio);

} // namespace orlentis
