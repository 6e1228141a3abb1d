// Video conversion on the media layer's transcoder (see VideoOperation.h).
#include "VideoOps/VideoOperation.h"

#include "MediaKit/Transcoder.h"

#include <QHashFunctions>

namespace orlentis {

namespace {

// Every preset and what it asks of the encoder. Constant quality keeps screen
// text crisp whatever the content; "medium" is the encoders' balance of speed
// and size. The sized presets fit the picture in their box.
struct PresetRow {
    VideoOperation::Preset preset;
    const char* name;
    VideoOperation::Encoding encoding;
};

const PresetRow presetTable[] = {
    {VideoOperation::Preset::highestQuality, "HighestQuality", {media::VideoCodec::h264, 18, "medium", std::nullopt}},
    {VideoOperation::Preset::hevcHighestQuality, "HEVCHighestQuality", {media::VideoCodec::hevc, 20, "medium", std::nullopt}},
    {VideoOperation::Preset::preset1920x1080, "1920x1080", {media::VideoCodec::h264, 18, "medium", QSize(1920, 1080)}},
    {VideoOperation::Preset::hevc1920x1080, "HEVC1920x1080", {media::VideoCodec::hevc, 20, "medium", QSize(1920, 1080)}},
    {VideoOperation::Preset::preset3840x2160, "3840x2160", {media::VideoCodec::h264, 18, "medium", QSize(3840, 2160)}},
    {VideoOperation::Preset::hevc3840x2160, "HEVC3840x2160", {media::VideoCodec::hevc, 20, "medium", QSize(3840, 2160)}},
};

const PresetRow& row(VideoOperation::Preset preset)
{
    for (const PresetRow& r : presetTable)
        if (r.preset == preset)
            return r;
    return presetTable[0];
}

template <typename Enum>
std::optional<Enum> fromRaw(const QList<Enum>& cases, const QString& raw)
{
    for (Enum value : cases)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace

VideoOperation::Failure::Failure(Kind kind)
    : Error(description(kind))
    , m_kind(kind)
{
}

QString VideoOperation::Failure::description(Kind kind)
{
    switch (kind) {
    case Kind::noVideo:
        return QStringLiteral("This file doesn't contain a readable video track.");
    case Kind::unsupportedSettings:
        return QStringLiteral("This video can't be converted with these settings. Try a different format or codec.");
    }
    return {};
}

VideoOperation::Preset VideoOperation::exportPreset(double longestSide) const
{
    const bool hevc = codec == Codec::hevc;
    if (resolution == Resolution::fullHD && longestSide > 1920)
        return hevc ? Preset::hevc1920x1080 : Preset::preset1920x1080;
    if (resolution == Resolution::ultraHD && longestSide > 3840)
        return hevc ? Preset::hevc3840x2160 : Preset::preset3840x2160;
    return hevc ? Preset::hevcHighestQuality : Preset::highestQuality;
}

VideoOperation::Encoding VideoOperation::encoding(Preset preset)
{
    return row(preset).encoding;
}

QString presetName(VideoOperation::Preset preset)
{
    return QString::fromLatin1(row(preset).name);
}

Artifact VideoOperation::run(const QString& input, const JobContext& context) const
{
    context.checkCancellation();
    media::Transcoder transcoder(input);
    const auto& video = transcoder.source().video;
    if (!video)
        throw Failure(Failure::Kind::noVideo);
    const Encoding chosen = encoding(exportPreset(video->longestSide()));
    const auto container = format == Format::mp4 ? media::Container::mp4 : media::Container::mov;
    // Checked before any name is taken or folder made.
    if (!media::canWrite(container, chosen.codec))
        throw Failure(Failure::Kind::unsupportedSettings);

    media::Transcoder::Settings settings;
    settings.container = container;
    settings.codec = chosen.codec;
    settings.crf = chosen.crf;
    settings.preset = chosen.speed;
    settings.box = chosen.box;
    settings.fastStart = format == Format::mp4; // for playback over the network
    const QString target = context.output.availableURL(input, std::nullopt, QStringLiteral(" (converted)"), rawValue(format));
    const QString written = context.write(target, [&](const QString& temporary) {
        transcoder.run(temporary, settings, [&context](double fraction) { context.progress(fraction); },
            context.cancellation);
    });
    context.progress(1);
    return Artifact::file(written, ArtifactKind::video);
}

QList<VideoOperation::Format> VideoOperation::allFormats()
{
    return {Format::mp4, Format::mov};
}

QList<VideoOperation::Codec> VideoOperation::allCodecs()
{
    return {Codec::h264, Codec::hevc};
}

QList<VideoOperation::Resolution> VideoOperation::allResolutions()
{
    return {Resolution::original, Resolution::fullHD, Resolution::ultraHD};
}

std::optional<VideoOperation::Format> VideoOperation::formatFromRawValue(const QString& raw)
{
    return fromRaw(allFormats(), raw);
}

std::optional<VideoOperation::Codec> VideoOperation::codecFromRawValue(const QString& raw)
{
    return fromRaw(allCodecs(), raw);
}

std::optional<VideoOperation::Resolution> VideoOperation::resolutionFromRawValue(const QString& raw)
{
    return fromRaw(allResolutions(), raw);
}

QString rawValue(VideoOperation::Format format)
{
    return format == VideoOperation::Format::mov ? QStringLiteral("mov") : QStringLiteral("mp4");
}

QString rawValue(VideoOperation::Codec codec)
{
    return codec == VideoOperation::Codec::hevc ? QStringLiteral("hevc") : QStringLiteral("h264");
}

QString rawValue(VideoOperation::Resolution resolution)
{
    switch (resolution) {
    case VideoOperation::Resolution::original: return QStringLiteral("original");
    case VideoOperation::Resolution::fullHD: return QStringLiteral("fullHD");
    case VideoOperation::Resolution::ultraHD: return QStringLiteral("ultraHD");
    }
    return {};
}

QString title(VideoOperation::Format format)
{
    return rawValue(format).toUpper();
}

QString title(VideoOperation::Codec codec)
{
    return codec == VideoOperation::Codec::hevc ? QStringLiteral("HEVC \u00B7 Smaller files")
                                                : QStringLiteral("H.264 \u00B7 Most compatible");
}

QString title(VideoOperation::Resolution resolution)
{
    switch (resolution) {
    case VideoOperation::Resolution::original: return QStringLiteral("Original");
    case VideoOperation::Resolution::fullHD: return QStringLiteral("Up to 1080p");
    case VideoOperation::Resolution::ultraHD: return QStringLiteral("Up to 4K");
    }
    return {};
}

size_t qHash(const VideoOperation& operation, size_t seed)
{
    return qHashMulti(seed, rawValue(operation.format), rawValue(operation.codec), rawValue(operation.resolution));
}

} // namespace orlentis
