// Small images made on the fly for the image pages' tests.
#pragma once

#include <QString>

namespace orlentis::testing {

// A noisy, compressible picture written as PNG or JPEG (by the extension).
QString writeTestImage(const QString& path, int width = 96, int height = 64);
// A file with an image extension whose bytes are not an image.
QString writeBrokenImage(const QString& path);

} // namespace orlentis::testing
