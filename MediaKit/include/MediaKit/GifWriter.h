// Writes an endlessly looping animated GIF from pictures shown for equal
// times. For exporting screen recordings as GIF: the pictures share up to
// 255 colours, chosen for the first picture, added to for colours that come
// up later while there is room, and chosen anew only when the screen shows
// enough that they draw badly; each picture holds only the
// rectangle of what changed, with what did not change in it transparent,
// so that a still screen costs a few bytes a picture. Colours are not
// dithered: the nearest of the shared colours stays the same for a pixel
// that stays the same.
#pragma once

#include "MediaKit/MediaError.h"
#include "MediaKit/MediaTypes.h"

#include <QString>
#include <memory>

namespace orlentis::media {

class GifWriter {
public:
    // Opens nothing yet; `frameRate` pictures per second at width × height.
    GifWriter(QString path, int width, int height, double frameRate);

    // GIF delays are whole hundredths of a second. By default each picture's
    // start is its frame time rounded, so delays vary by one (15 fps: 7, 6,
    // 7, …); with a fixed delay every picture, the last included, is shown
    // for exactly `hundredths`. Before the first append(). Throws MediaError
    // for a delay below 1.
    void setFrameDelay(int hundredths);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds the next picture (any layout and size: it is scaled to the
    // writer's). The first call creates the file. Throws MediaError.
    void append(const FrameView& frame);
    // Writes what is pending and closes the file. Throws MediaError.
    void finish();

    int frameCount() const;
    // How often the colours were chosen anew after the first picture's.
    int paletteChanges() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
