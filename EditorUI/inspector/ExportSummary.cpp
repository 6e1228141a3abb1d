// The export panel's summary texts.
#include "inspector/ExportSummary.h"
#include "OrlentisCore/NumberText.h"

#include "EditorKit/export/RecordingExporter.h"
#include "OrlentisCore/ByteCount.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

QList<int> frameRateChoices(ExportSettings::Format format, int sourceFPS)
{
    const int source = std::max(sourceFPS, 1);
    // The recording's own rate is among the movie candidates, so a movie has at least one choice.
    // At 50 fps the list is 30 and 50, since 60 is above the source. A GIF has no such entry: at
    // 12 fps only 10 is left, and below 10 the list is empty.
    const QList<int> candidates = format == ExportSettings::Format::gif ? QList<int> {10, 15, 24} : QList<int> {30, 60, source};
    QList<int> choices;
    for (int rate : candidates) {
        if (rate <= source && !choices.contains(rate))
            choices << rate;
    }
    std::sort(choices.begin(), choices.end());
    return choices;
}

int shownFrameRate(const ExportSettings& settings, int sourceFPS)
{
    // A chosen rate is returned as it is, without a check that frameRateChoices() offers it.
    return settings.fps.value_or(settings.frameRate(std::max(sourceFPS, 1)));
}

QString dimensionsText(const ExportSettings& settings, QSizeF canvas)
{
    const QSize size = settings.renderSize(canvas);
    return wholeText(size.width()) + QStringLiteral(" \u00D7 ") + wholeText(size.height());
}

ExportSettings::Size shownSize(const ExportSettings& settings, QSizeF canvas)
{
    const QSize written = settings.renderSize(canvas);
    // Sizes are compared by the dimensions they write in the chosen format, and the first match
    // wins, so the order of allExportSizes() decides which name is shown. If none matches, the
    // stored size is returned.
    for (const ExportSettings::Size size : allExportSizes()) {
        if (ExportSettings(settings.format, size).renderSize(canvas) == written)
            return size;
    }
    return settings.size;
}

QList<ExportSettings::Size> sizesLargerThanRecording(const ExportSettings& settings, QSizeF canvas)
{
    QList<ExportSettings::Size> sizes;
    for (const ExportSettings::Size size : allExportSizes()) {
        // A size is listed when shownSize() gives it another name, which means an earlier size
        // writes the same dimensions. The first size in the list is therefore not listed.
        if (shownSize(ExportSettings(settings.format, size), canvas) != size)
            sizes << size;
    }
    return sizes;
}

QString sizeLargerThanRecordingText(const ExportSettings& settings, QSizeF canvas)
{
    return QStringLiteral("Larger than the recording, which is written at its own size: %1.")
        .arg(dimensionsText(ExportSettings(settings.format, ExportSettings::Size::original), canvas));
}

QString estimateText(std::optional<double> bytes)
{
    // Infinity and NaN must be turned away here, because converting them to a whole number is
    // undefined.
    if (!bytes || !std::isfinite(*bytes) || *bytes < 0)
        return QStringLiteral("Unknown");
    return QStringLiteral("\u2248 ") + formatByteCount(qint64(*bytes));
}

QList<ExportSettings::Size> sizesUnavailableForGif(const ExportSettings& settings, QSizeF canvas)
{
    QList<ExportSettings::Size> sizes;
    if (settings.format != ExportSettings::Format::gif)
        return sizes;
    for (const ExportSettings::Size size : allExportSizes()) {
        const ExportSettings gif(ExportSettings::Format::gif, size);
        const ExportSettings movie(ExportSettings::Format::mp4, size);
        // Each size is rendered as a GIF and as a movie. Where the results differ, the GIF limit
        // has changed the dimensions.
        if (gif.renderSize(canvas) != movie.renderSize(canvas))
            sizes << size;
    }
    return sizes;
}

QString gifSizeLimitText(const ExportSettings& settings, QSizeF canvas)
{
    const QList<ExportSettings::Size> sizes = sizesUnavailableForGif(settings, canvas);
    if (sizes.isEmpty())
        return {};
    QString which;
    if (sizes.size() == allExportSizes().size()) {
        which = QStringLiteral("every size gives");
    } else {
        QStringList titles;
        for (const ExportSettings::Size size : sizes)
            titles << title(size);
        // The last title is taken off so that the others can be joined with commas: A, B and C
        // become "A, B and C give", and A alone becomes "A gives". The list is not empty here,
        // because of the return above.
        const QString last = titles.takeLast();
        which = (titles.isEmpty() ? last : titles.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last)
            + (sizes.size() == 1 ? QStringLiteral(" gives") : QStringLiteral(" give"));
    }
    // The dimensions of the first limited size stand for all of them in the sentence.
    return QStringLiteral("GIFs are at most %1 pixels on the short side: %2 %3.")
        .arg(wholeText(qint64(ExportSettings::gifMaxShortSide)), which, dimensionsText(ExportSettings(ExportSettings::Format::gif, sizes.first()), canvas));
}

QString gifSizeUnavailableText()
{
    return QStringLiteral("Not for GIF: GIFs are at most %1 pixels on the short side, to keep them small.")
        .arg(wholeText(qint64(ExportSettings::gifMaxShortSide)));
}

QString nothingToExportText(double duration)
{
    // Zero, a negative duration and NaN all fail this test and get the message.
    if (duration > 0)
        return {};
    return RecordingExporter::Failure(RecordingExporter::Failure::Kind::nothingToExport).message();
}

QString progressText(const QString& prefix, double progress)
{
    // The progress is held between 0 and 1 first, so 1.2 still reads 100%. Cutting instead of
    // rounding makes 0.999 read 99%, and 100% appears only when the progress reaches 1.
    return prefix + wholeText(int(std::clamp(progress, 0.0, 1.0) * 100)) + QLatin1Char('%');
}

} // namespace orlentis
