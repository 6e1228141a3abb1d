// The user's export choice (container, output size, optional frame rate)
// with its named presets, the output size and rate that follow from it, and
// the encoder settings that stand for "highest quality". How large a file
// they give is measured (ExportEstimate), not computed from them.
#pragma once

#include "MediaKit/MediaTypes.h"

#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

namespace orlentis {

struct ExportPreset;

struct ExportSettings {
    enum class Format { mp4,
        mov,
        gif };
    enum class Size { original,
        uhd,
        fullHD,
        hd };

    Format format = Format::mp4;
    Size size = Size::original;
    std::optional<int> fps; // none: the recording's own rate (GIF: gifDefaultFPS)

    ExportSettings() = default;
    ExportSettings(Format format, Size size, std::optional<int> fps = std::nullopt)
        : format(format)
        , size(size)
        , fps(fps)
    {
    }

    bool operator==(const ExportSettings&) const = default;

    // The editor's choice before the user makes one: MP4 at 1080p at the
    // recording's own rate.
    static ExportSettings initial() { return {Format::mp4, Size::fullHD}; }

    // No GIF is rendered with a short side above this.
    static constexpr double gifMaxShortSide = 540;
    static constexpr int gifDefaultFPS = 15;

    using Preset = ExportPreset;
    // The named presets, in the order the inspector lists them.
    static const QList<Preset>& presets();

    // The output size for a canvas size (pixels).
    QSize renderSize(QSizeF canvas) const;
    // The output rate for the recording's rate: never smoother than recorded.
    int frameRate(int source) const;

    // How a movie format is encoded.
    struct Encoding {
        media::VideoCodec codec;
        media::Container container;
        int crf;
        QString preset; // the encoder's speed preset
        QString profile;
        bool fastStart; // the index at the front of the file
        int audioSampleRate;
        int audioChannels;
        qint64 audioBitRate;
    };
    // Movie formats only (mp4, mov).
    static Encoding encoding(Format format);

    QJsonObject toJson() const;
    static ExportSettings fromJson(const QJsonObject& object); // throws DecodingError
};

struct ExportPreset {
    QString name;
    ExportSettings settings;
};

size_t qHash(const ExportSettings& settings, size_t seed = 0);

QList<ExportSettings::Format> allExportFormats();
QString rawValue(ExportSettings::Format format); // also the file name extension
QString title(ExportSettings::Format format);
QString detail(ExportSettings::Format format);
std::optional<ExportSettings::Format> exportFormatFromRawValue(const QString& raw);

QList<ExportSettings::Size> allExportSizes();
QString rawValue(ExportSettings::Size size);
QString title(ExportSettings::Size size);
std::optional<double> shortSide(ExportSettings::Size size);
std::optional<ExportSettings::Size> exportSizeFromRawValue(const QString& raw);

} // namespace orlentis
