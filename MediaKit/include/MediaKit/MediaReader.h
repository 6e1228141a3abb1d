// Reads a local movie or sound file: its facts, and its pictures (as BGRA at
// any size) and sound (as interleaved floats at any rate) in presentation
// order from any point. For the editor's timeline and exporter and for
// thumbnails. Reading pictures skips the sound's packets and the other way
// round: read both kinds of one file with two readers.
#pragma once

#include "MediaKit/MediaError.h"
#include "MediaKit/MediaInfo.h"
#include "MediaKit/MediaTypes.h"

#include <memory>
#include <optional>

namespace orlentis::media {

class MediaReader {
public:
    // Opens a local file (never a URL, playlist or list of other files).
    // Throws MediaError with FFmpeg's text when it cannot be read.
    explicit MediaReader(const QString& path);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const MediaInfo& info() const;

    // A file's facts from its headers alone, without decoding anything.
    // Throws MediaError when it cannot be read.
    static MediaInfo probe(const QString& path);

    // Moves both kinds of reading to `seconds` from the start: the next
    // picture is the one shown at that time (the last one whose time is at
    // or before it, however long ago it came; the first picture when none
    // came that early), the next sound starts there.
    void seek(double seconds);

    // The next picture, scaled to width × height (0 × 0: the stored size), or
    // none after the last. Times count from the start of the file. Throws
    // MediaError when the file has no video or cannot be decoded.
    std::optional<Picture> nextPicture(int width = 0, int height = 0);

    // The next stretch of sound at `sampleRate` with `channels`, or none after
    // the last. Throws MediaError when the file has no sound.
    std::optional<SoundBuffer> nextSound(int sampleRate = 48000, int channels = 2);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
