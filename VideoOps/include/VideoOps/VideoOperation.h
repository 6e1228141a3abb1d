// The video converter's settings and its one-file operation: a new MP4 or MOV
// file encoded as H.264 or HEVC, optionally scaled down to fit 1080p or 4K,
// with the sound kept. The source is never changed.
#pragma once

#include "MediaKit/MediaTypes.h"
#include "OrlentisCore/Artifact.h"
#include "OrlentisCore/CaseFailure.h"
#include "OrlentisCore/JobContext.h"
#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace orlentis {

struct VideoOperation {
    enum class Format { mp4,
        mov };
    enum class Codec { h264,
        hevc };
    enum class Resolution { original,
        fullHD,
        ultraHD };

    // The named encoder configurations the conversion chooses between.
    enum class Preset { highestQuality,
        hevcHighestQuality,
        preset1920x1080,
        hevc1920x1080,
        preset3840x2160,
        hevc3840x2160 };

    // What one preset means for the encoder (the table is in the source file).
    struct Encoding {
        media::VideoCodec codec;
        int crf; // constant quality: low enough to keep screen text crisp
        QString speed; // the encoder's preset
        std::optional<QSize> box; // longer × shorter side to fit in; none keeps the size
    };

    enum class FailureKind { noVideo,
        unsupportedSettings,
        unreadable,
        writeFailed };
    // unreadable carries FFmpeg's reason as its details; writeFailed (the
    // encoder or the disk refused) says why, with the cause as details.
    class Failure : public CaseFailure<Failure, FailureKind> {
    public:
        using CaseFailure::CaseFailure;
        static QString messageFor(Kind kind);
    };

    VideoOperation() = default;
    VideoOperation(Format format, Codec codec, Resolution resolution)
        : format(format)
        , codec(codec)
        , resolution(resolution)
    {
    }

    Format format = Format::mp4;
    Codec codec = Codec::h264;
    Resolution resolution = Resolution::original;

    // The preset for a source whose longest displayed side is `longestSide`
    // pixels. A size limit never enlarges: at or under it, highest quality.
    Preset exportPreset(double longestSide) const;
    static Encoding encoding(Preset preset);

    // Converts one file through the context's output policy and returns the
    // video artifact. Throws Failure (a file FFmpeg cannot read is unreadable,
    // with FFmpeg's text as details; the encoder or the output file failing
    // is writeFailed), FileError or CancellationError; nothing is left on disk
    // after a failure or cancellation. Runs on any thread.
    Artifact run(const QString& input, const JobContext& context) const;

    static QList<Format> allFormats();
    static QList<Codec> allCodecs();
    static QList<Resolution> allResolutions();
    static std::optional<Format> formatFromRawValue(const QString& raw);
    static std::optional<Codec> codecFromRawValue(const QString& raw);
    static std::optional<Resolution> resolutionFromRawValue(const QString& raw);
    // The movie file types the converter offers to read, for file choosers
    // and drops.
    static QList<UniformType> readableTypes();

    bool operator==(const VideoOperation& other) const = default;
};

// "mp4", "mov" / "h264", "hevc" / "original", "fullHD", "ultraHD".
QString rawValue(VideoOperation::Format format);
QString rawValue(VideoOperation::Codec codec);
QString rawValue(VideoOperation::Resolution resolution);
// The texts of the page's pickers.
QString title(VideoOperation::Format format);
QString title(VideoOperation::Codec codec);
QString title(VideoOperation::Resolution resolution);
// "HighestQuality", "HEVCHighestQuality", "1920x1080", "HEVC1920x1080", "3840x2160", "HEVC3840x2160".
QString presetName(VideoOperation::Preset preset);

size_t qHash(const VideoOperation& operation, size_t seed = 0);

} // namespace orlentis
