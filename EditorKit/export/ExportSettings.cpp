// Export settings, presets and sizes (see ExportSettings.h).
#include "EditorKit/export/ExportSettings.h"

#include "OrlentisCore/RawValues.h"
#include "EditorKit/timeline/EditTimeline.h"

#include <QHashFunctions>
#include <algorithm>
#include <limits>

namespace orlentis {

namespace {

// These strings are what toJson() stores and fromJson() matches, so renaming one makes settings
// saved earlier fail to decode.
constexpr auto formats = rawValues<ExportSettings::Format>(std::pair {ExportSettings::Format::mp4, "mp4"},
    std::pair {ExportSettings::Format::mov, "mov"}, std::pair {ExportSettings::Format::gif, "gif"});

// The strings serve as stored values and, except for "original", as the titles shown to users.
constexpr auto sizes = rawValues<ExportSettings::Size>(std::pair {ExportSettings::Size::original, "original"},
    std::pair {ExportSettings::Size::uhd, "4K"}, std::pair {ExportSettings::Size::fullHD, "1080p"},
    std::pair {ExportSettings::Size::hd, "720p"});

} // namespace

const QList<ExportSettings::Preset>& ExportSettings::presets()
{
    static const QList<Preset> list {
        {QStringLiteral("Best Quality (MOV, original size)"), {Format::mov, Size::original}},
        {QStringLiteral("Video sites (MP4, 1080p, 60 fps)"), {Format::mp4, Size::fullHD, 60}},
        {QStringLiteral("Web (MP4, 1080p, 30 fps)"), {Format::mp4, Size::fullHD, 30}},
        {QStringLiteral("Small (MP4, 720p, 30 fps)"), {Format::mp4, Size::hd, 30}},
        {QStringLiteral("GIF (15 fps)"), {Format::gif, Size::hd, 15}},
    };
    return list;
}

// The size choice becomes a limit on the short side, and EditTimeline fits the canvas to it.
QSize ExportSettings::renderSize(QSizeF canvas) const
{
    std::optional<double> side = shortSide(size);
    // A GIF is capped at gifMaxShortSide whatever size is chosen. The original size has no limit
    // of its own, so infinity stands in and the cap wins; a smaller chosen side is kept.
    if (format == Format::gif)
        side = std::min(side.value_or(std::numeric_limits<double>::infinity()), gifMaxShortSide);
    return EditTimeline::renderSize(canvas, side);
}

int ExportSettings::frameRate(int source) const
{
    const int recorded = std::max(source, 1);
    // An explicit rate comes first; without one a GIF takes its own default and a movie keeps the
    // source rate.
    const int requested = fps ? *fps : format == Format::gif ? gifDefaultFPS
                                                             : source;
    // Frames are not invented beyond the recording: asking for 60 fps from a 30 fps source gives
    // 30, while asking for 15 gives 15.
    return std::min(recorded, requested);
}

ExportSettings::Encoding ExportSettings::encoding(Format format)
{
    // "Highest quality", stated once: visually lossless for screen content at
    // a speed that keeps exports several times faster than real time.
    if (format == Format::mov)
        return {media::VideoCodec::hevc, media::Container::mov, 20, QStringLiteral("fast"), QStringLiteral("main"),
            false, 48000, 2, 256000};
    // GIF also falls through to these values, but RecordingExporter::writeMovie() throws for that
    // format before encoding with them. The values are positional and follow the field order of
    // Encoding, so inserting a field there shifts them.
    return {media::VideoCodec::h264, media::Container::mp4, 18, QStringLiteral("veryfast"), QStringLiteral("high"),
        true, 48000, 2, 256000};
}

QJsonObject ExportSettings::toJson() const
{
    QJsonObject object {{QStringLiteral("format"), rawValue(format)}, {QStringLiteral("size"), rawValue(size)}};
    // The key is written only for a chosen rate; its absence stands for no explicit rate.
    if (fps)
        object.insert(QStringLiteral("fps"), *fps);
    return object;
}

ExportSettings ExportSettings::fromJson(const QJsonObject& object)
{
    // Shared by both tables, hence the generic parameter. Unknown text throws with the value and
    // key named, rather than falling back to a default that would silently change the export.
    const auto read = [&](const auto& table, const QString& key) {
        const QString text = json::string(object, key);
        if (auto found = table.find(text))
            return *found;
        throw DecodingError(
            QStringLiteral("The value \u201C%1\u201D for the key \u201C%2\u201D is not one of the known values.")
                .arg(text, key));
    };
    ExportSettings settings;
    settings.format = read(formats, QStringLiteral("format"));
    settings.size = read(sizes, QStringLiteral("size"));
    const QJsonValue fps = object.value(QStringLiteral("fps"));
    // A missing key and an explicit null are treated alike: the rate stays as the
    // default-constructed settings have it.
    if (!fps.isUndefined() && !fps.isNull()) {
        // Read as 64 bits and checked before narrowing, so a value such as 3000000000 is rejected
        // instead of wrapping to another rate.
        const qint64 value = json::integer(object, QStringLiteral("fps"));
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw DecodingError(QStringLiteral("The frame rate is out of range."));
        settings.fps = int(value);
    }
    return settings;
}

size_t qHash(const ExportSettings& settings, size_t seed)
{
    seed = qHashMulti(seed, rawValue(settings.format), rawValue(settings.size));
    // The leading 1 or 0 tells a set rate from an unset one, so an unset rate is not hashed as if
    // it were some number.
    return settings.fps ? qHashMulti(seed, 1, *settings.fps) : qHashMulti(seed, 0);
}

QList<ExportSettings::Format> allExportFormats()
{
    return formats.allCases();
}

QString rawValue(ExportSettings::Format format)
{
    return formats.raw(format);
}

QString title(ExportSettings::Format format)
{
    // Derived from the stored string, so "mp4" is shown as "MP4" and a new format needs no
    // separate title.
    return rawValue(format).toUpper();
}

QString detail(ExportSettings::Format format)
{
    switch (format) {
    case ExportSettings::Format::mp4:
        return QStringLiteral("H.264, which plays everywhere.");
    case ExportSettings::Format::mov:
        return QStringLiteral("HEVC: smaller files; not every player plays them.");
    case ExportSettings::Format::gif:
        return QStringLiteral("Animated GIF without sound, for short clips in docs and chats.");
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
    // warn when a new format has no description.
    return {};
}

// Unknown text gives an empty result here, where fromJson() throws, so the caller decides what to
// do about it.
std::optional<ExportSettings::Format> exportFormatFromRawValue(const QString& raw)
{
    return formats.find(raw);
}

QList<ExportSettings::Size> allExportSizes()
{
    return sizes.allCases();
}

QString rawValue(ExportSettings::Size size)
{
    return sizes.raw(size);
}

QString title(ExportSettings::Size size)
{
    // Only the original size needs its own label; "4K", "1080p" and "720p" read well as stored.
    // Rewording one of those in the table would change the JSON as well.
    return size == ExportSettings::Size::original ? QStringLiteral("Original") : rawValue(size);
}

// The limit in pixels for the shorter edge, so portrait and landscape canvases are treated alike.
// No value means the choice sets no limit, which renderSize() must handle before comparing with
// the GIF cap.
std::optional<double> shortSide(ExportSettings::Size size)
{
    switch (size) {
    case ExportSettings::Size::original:
        return std::nullopt;
    case ExportSettings::Size::uhd:
        return 2160;
    case ExportSettings::Size::fullHD:
        return 1080;
    case ExportSettings::Size::hd:
        return 720;
    }
    return std::nullopt;
}

std::optional<ExportSettings::Size> exportSizeFromRawValue(const QString& raw)
{
    return sizes.find(raw);
}

} // namespace orlentis
