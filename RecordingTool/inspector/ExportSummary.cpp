// The export panel's summary texts.
#include "inspector/ExportSummary.h"

#include "OrlentisCore/ByteCount.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

// Keeps the candidates no higher than the source rate, sorted and without repeats. Outside GIF, a
// source of 60 gives 30 and 60 once each and a source of 24 gives only 24. A GIF from a source
// below 10 gets an empty list.
QList<int> frameRateChoices(ExportSettings::Format format, int sourceFPS)
{
    const int source = std::max(sourceFPS, 1);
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
    return settings.fps.value_or(settings.frameRate(std::max(sourceFPS, 1)));
}

QString dimensionsText(const ExportSettings& settings, QSizeF canvas)
{
    const QSize size = settings.renderSize(canvas);
    return QStringLiteral("%1 \u00D7 %2").arg(size.width()).arg(size.height());
}

QString estimateText(const ExportSettings& settings, QSizeF canvas, int sourceFPS, double duration, bool hasAudio)
{
    const double bytes = settings.estimatedBytes(canvas, std::max(sourceFPS, 1), duration, hasAudio);
    // A NaN or infinite estimate is shown as zero, because converting it to qint64 is undefined.
    return QStringLiteral("\u2248 ") + formatByteCount(qint64(std::isfinite(bytes) ? bytes : 0));
}

QString progressText(const QString& prefix, double progress)
{
    // The cast cuts off decimals, so 0.999 shows 99% and 100% appears only from 1.0 on.
    return prefix + QString::number(int(std::clamp(progress, 0.0, 1.0) * 100)) + QLatin1Char('%');
}

} // namespace orlentis
