// Video conversion on the media layer's transcoder (see VideoOperation.h).
#include "VideoOps/VideoOperation.h"

#include "MediaKit/MediaError.h"
#include "MediaKit/Transcoder.h"
#include "OrlentisCore/RawValues.h"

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

// The first row doubles as the fallback of row(), so its place matters. HEVC asks for 20 where
// H.264 asks for 18 because the two encoders' quality scales don't line up number for number; a
// lower number means better quality and a larger file.
const PresetRow presetTable[] = {
    {VideoOperation::Preset::highestQuality, "HighestQuality", {media::VideoCodec::h264, 18, "medium", std::nullopt}},
    {VideoOperation::Preset::hevcHighestQuality, "HEVCHighestQuality", {media::VideoCodec::hevc, 20, "medium", std::nullopt}},
    {VideoOperation::Preset::preset1920x1080, "1920x1080", {media::VideoCodec::h264, 18, "medium", QSize(1920, 1080)}},
    {VideoOperation::Preset::hevc1920x1080, "HEVC1920x1080", {media::VideoCodec::hevc, 20, "medium", QSize(1920, 1080)}},
    {VideoOperation::Preset::preset3840x2160, "3840x2160", {media::VideoCodec::h264, 18, "medium", QSize(3840, 2160)}},
    {VideoOperation::Preset::hevc3840x2160, "HEVC3840x2160", {media::VideoCodec::hevc, 20, "medium", QSize(3840, 2160)}},
};

// Finds a preset by a plain scan of the table. The reference points into static storage, so
// callers may keep it. Both the name and the encoding are read through here, which keeps them from
// drifting apart.
const PresetRow& row(VideoOperation::Preset preset)
{
    for (const PresetRow& r : presetTable)
        if (r.preset == preset)
            return r;
    // Reached only by a value with no row; each of the six presets has one.
    return presetTable[0];
}

// These strings are read back by the FromRawValue functions, and a format's string is also the
// extension of the converted file, so changing one changes file names too.
constexpr auto formats = rawValues<VideoOperation::Format>(std::pair {VideoOperation::Format::mp4, "mp4"},
    std::pair {VideoOperation::Format::mov, "mov"});
constexpr auto codecs = rawValues<VideoOperation::Codec>(std::pair {VideoOperation::Codec::h264, "h264"},
    std::pair {VideoOperation::Codec::hevc, "hevc"});
constexpr auto resolutions = rawValues<VideoOperation::Resolution>(std::pair {VideoOperation::Resolution::original, "original"},
    std::pair {VideoOperation::Resolution::fullHD, "fullHD"}, std::pair {VideoOperation::Resolution::ultraHD, "ultraHD"});

} // namespace

QString VideoOperation::Failure::messageFor(Kind kind)
{
    switch (kind) {
    case Kind::noVideo:
        return QStringLiteral("This file doesn't contain a readable video track.");
    case Kind::unsupportedSettings:
        return QStringLiteral("This video can't be converted with these settings. Try a different format or codec.");
    case Kind::unreadable:
        return QStringLiteral("This file couldn't be read as a video. It may be damaged or in a format this computer can't decode.");
    case Kind::writeFailed:
        return QStringLiteral("Couldn't write the converted video.");
    }
    // The switch has no default, so that compilers can warn of a kind without a text; a value
    // outside the enum gets an empty string.
    return {};
}

// Picks by the codec and by whether the source is strictly over the limit. With fullHD and H.264,
// 2560 gives preset1920x1080, while exactly 1920 falls through to highestQuality, which has no
// box. With original, the size isn't looked at.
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
    // Comes before any look at the input, so a cancelled job ends as cancelled even when its file
    // is missing.
    context.checkCancellation();
    // Must run before the transcoder opens the file: a missing file gets its own message here, and
    // a named pipe is turned away, where opening it would wait for a writer.
    FileError::checkReadable(input);
    // Held in an optional so that the try covers the opening alone while the transcoder lives on
    // to the end of the method.
    std::optional<media::Transcoder> opened;
    try {
        opened.emplace(input);
    } catch (const MediaError& error) {
        throw Failure(Failure::Kind::unreadable, error.message());
    }
    media::Transcoder& transcoder = *opened;
    const auto& video = transcoder.source().video;
    // Sound-only files and single pictures open without error, so they have to be turned away
    // here.
    if (!video || video->isStillImage)
        throw Failure(Failure::Kind::noVideo);
    // For example, a 2560 × 1440 source with HEVC and fullHD gives hevc1920x1080: quality 20 and a
    // box of 1920 × 1080.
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
    // For clip.mov and MP4 this gives "clip (converted).mp4", or "clip (converted) (1).mp4" when
    // that name is taken.
    const QString target = context.output.availablePath(input, std::nullopt, QStringLiteral(" (converted)"), rawValue(format));
    // The transcoder writes to the temporary path it is handed, not to the target. Errors are
    // translated inside the callback, so that what leaves the write is already a Failure; a
    // cancellation isn't a MediaError and passes through as it is.
    const QString written = context.write(target, [&](const QString& temporary) {
        try {
            transcoder.run(
                temporary, settings, [&context](double fraction) { context.progress(fraction); },
                context.cancellation);
        } catch (const MediaError& error) {
            // Damage found while decoding is the source's fault; anything
            // else is the encoder or the disk refusing the new file.
            if (error.isInvalidData())
                throw Failure(Failure::Kind::unreadable, error.message());
            // Hands over the whole error, not just its text as above, so that the message can also
            // say why, such as a full disk.
            throw Failure(Failure::Kind::writeFailed, error);
        }
    });
    // Reported only once the file is in place, so a failed or cancelled job doesn't reach 1
    // through this call.
    context.progress(1);
    return Artifact::file(written, ArtifactKind::video);
}

QList<VideoOperation::Format> VideoOperation::allFormats() { return formats.allCases(); }
QList<VideoOperation::Codec> VideoOperation::allCodecs() { return codecs.allCases(); }
QList<VideoOperation::Resolution> VideoOperation::allResolutions() { return resolutions.allCases(); }

std::optional<VideoOperation::Format> VideoOperation::formatFromRawValue(const QString& raw) { return formats.find(raw); }
std::optional<VideoOperation::Codec> VideoOperation::codecFromRawValue(const QString& raw) { return codecs.find(raw); }
std::optional<VideoOperation::Resolution> VideoOperation::resolutionFromRawValue(const QString& raw)
{
    return resolutions.find(raw);
}

// Wider than what can be written: AVI, Matroska and WebM are read, but the output is MP4 or MOV.
QList<UniformType> VideoOperation::readableTypes()
{
    return {UniformType::mpeg4Movie(), UniformType::quickTimeMovie(), UniformType::fromIdentifier(QStringLiteral("com.apple.m4v-video")),
        UniformType::fromIdentifier(QStringLiteral("public.avi")), UniformType::fromIdentifier(QStringLiteral("org.matroska.mkv")),
        UniformType::fromIdentifier(QStringLiteral("org.webmproject.webm"))};
}

QString rawValue(VideoOperation::Format format) { return formats.raw(format); }
QString rawValue(VideoOperation::Codec codec) { return codecs.raw(codec); }
QString rawValue(VideoOperation::Resolution resolution) { return resolutions.raw(resolution); }

QString title(VideoOperation::Format format)
{
    // Derived from the raw value, so "mp4" shows as "MP4"; a new format needs a raw value that
    // reads well in capitals.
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
    case VideoOperation::Resolution::original:
        return QStringLiteral("Original");
    case VideoOperation::Resolution::fullHD:
        return QStringLiteral("Up to 1080p");
    case VideoOperation::Resolution::ultraHD:
        return QStringLiteral("Up to 4K");
    }
    return {};
}

// Hashes the same three fields that operator== compares, so equal operations hash alike. A field
// that equality ignored must not be added here.
size_t qHash(const VideoOperation& operation, size_t seed)
{
    return qHashMulti(seed, rawValue(operation.format), rawValue(operation.codec), rawValue(operation.resolution));
}

} // namespace orlentis
