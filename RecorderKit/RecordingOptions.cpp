/*
 * Hashes recording options and their source, so that they can serve as keys in Qt's hash
 * containers.
 */
#include "RecorderKit/RecordingOptions.h"

namespace orlentis {

size_t qHash(const RecordingOptions::Source& source, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(source.kind()));
    seed = combine(seed, source.id());
    // Only an area has its rectangle hashed; the other kinds rest on kind and ID.
    if (source.kind() == RecordingOptions::Source::Kind::area) {
        // Equal rectangles hash alike whichever way round their size was given.
        const QRectF r = source.rect().normalized();
        // A rectangle at (10, 10) of size -4 by -4 is hashed as (6, 6) of size 4 by 4.
        seed = combine(seed, r.x());
        seed = combine(seed, r.y());
        seed = combine(seed, r.width());
        seed = combine(seed, r.height());
    }
    return seed;
}

size_t qHash(const RecordingOptions& options, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, options.source);
    seed = combine(seed, options.systemAudio);
    // Hashed apart from the ID, because value_or makes an unset ID look like an empty one.
    seed = combine(seed, options.microphoneID.has_value());
    seed = combine(seed, options.microphoneID.value_or(QString()));
    seed = combine(seed, options.cameraID.has_value());
    seed = combine(seed, options.cameraID.value_or(QString()));
    seed = combine(seed, options.fps);
    seed = combine(seed, options.showsPointer);
    seed = combine(seed, options.mirrorsCamera);
    return seed;
}

} // namespace orlentis
