// The optimizer's modes, failure messages and hashing: plain values without
// any codec behind them.
#include "ImageOps/ImageOptimization.h"

#include "OrlentisCore/RawValues.h"
#include <QHash>

namespace orlentis {

// The switch has no default label, so a compiler that warns about unhandled enum values can point
// at a Kind added without a message. The return after it gives a null string for a value outside
// the enumeration.
QString ImageOptimization::Failure::messageFor(Kind kind)
{
    switch (kind) {
    case Kind::unsupported:
        return QStringLiteral("Choose a PNG or JPEG image.");
    case Kind::unreadable:
        return QStringLiteral("Couldn't read this image.");
    case Kind::animated:
        return QStringLiteral("Animated and multi-image files aren't supported by this optimizer.");
    case Kind::writeFailed:
        return QStringLiteral("Couldn't write the optimized image.");
    case Kind::tooLarge:
        return QStringLiteral("This image is too large to optimize. Try a smaller image.");
    }
    return {};
}

namespace {
// The one table behind allModes, modeFromRawValue and rawValue: a mode added to the enum needs a
// pair here too, and changing a string changes what modeFromRawValue accepts.
constexpr auto modes = rawValues<ImageOptimization::Mode>(std::pair {ImageOptimization::Mode::lossless, "lossless"},
    std::pair {ImageOptimization::Mode::smallerJPEG, "smallerJPEG"});
}

QList<ImageOptimization::Mode> ImageOptimization::allModes()
{
    return modes.allCases();
}

std::optional<ImageOptimization::Mode> ImageOptimization::modeFromRawValue(const QString& raw)
{
    return modes.find(raw);
}

QString rawValue(ImageOptimization::Mode mode)
{
    return modes.raw(mode);
}

QString title(ImageOptimization::Mode mode)
{
    // Every mode but lossless takes the second title, so a third mode would need its own branch.
    return mode == ImageOptimization::Mode::lossless ? QStringLiteral("Lossless") : QStringLiteral("Smaller JPEGs");
}

size_t qHash(const ImageOptimization& optimization, size_t seed)
{
    // Values that compare equal must hash equal, so a field that equality ignores must stay out of
    // this list.
    return qHashMulti(seed, int(optimization.mode), optimization.quality, optimization.removeMetadata);
}

} // namespace orlentis
