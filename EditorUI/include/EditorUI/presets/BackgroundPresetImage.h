// Image backgrounds in presets. An edit names an imported image by its path
// inside its own bundle ("backgrounds/Sky.png"), which means nothing to
// another recording; a preset therefore keeps the image's absolute path, and
// applying it to another recording copies the image into that recording's
// bundle first, so that no edit points into a bundle other than its own.
#pragma once

#include "EditorKit/Background.h"

#include <QString>
#include <functional>

namespace orlentis::BackgroundPresetImage {

// Copies the image at an absolute path into the recording's "backgrounds"
// folder and returns the copy's path inside the bundle; throws Error.
using ImageImport = std::function<QString(const QString& imagePath)>;

// The background as a preset of it is stored and compared: an image inside
// `bundle` by its absolute path; every other background as it is.
Background storedForm(const Background& background, const QString& bundle);

// A preset's background as an edit of `bundle` uses it: an image inside this
// bundle by its path in the bundle; an image imported into another bundle by
// this bundle's copy of the same picture when it has one (the edit's own
// first), else imported into it (throws what `import` throws); wallpapers and
// every other fill as they are.
Background forBundle(const Background& preset, const QString& bundle, const ImageImport& import,
    const Background& current = {});

// Whether a preset holds the background an edit of `bundle` shows: equal in
// their stored form, or equal but for an image that is the same picture (the
// same bytes) in another bundle.
bool holds(const Background& preset, const Background& current, const QString& bundle);

} // namespace orlentis::BackgroundPresetImage
