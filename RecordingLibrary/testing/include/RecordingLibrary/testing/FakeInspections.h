// A stand-in for the inspections of finished bundles: a report naming the
// bundle, a small red thumbnail (or none, or a given picture) and a fixed
// duration, with what was asked for counted.
#pragma once

#include "OrlentisCore/MainTask.h"
#include "RecordingLibrary/RecordingInspections.h"

#include <QList>
#include <QStringList>

namespace orlentis::testing {

// Virtually a RecordingInspections, so that the capture engine's fake can
// take these as its own.
class FakeInspections : public virtual RecordingInspections {
public:
    QFuture<QString> report(const QString& bundle) override
    {
        reports.append(bundle);
        return readyFuture(QStringLiteral("report of ") + bundle);
    }
    QFuture<std::optional<QImage>> thumbnail(const QString& bundle, const QSizeF& maxSize) override
    {
        thumbnailSizes.append(maxSize);
        if (!thumbnails)
            return readyFuture(std::optional<QImage>());
        if (!thumbnailPicture.isNull())
            return readyFuture(std::optional<QImage>(thumbnailPicture));
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::red);
        return readyFuture(std::optional<QImage>(image));
    }
    QFuture<std::optional<double>> duration(const QString&) override { return readyFuture(durationValue); }

    bool thumbnails = true;
    QImage thumbnailPicture; // else a small red picture
    std::optional<double> durationValue = 12.5;

    QStringList reports;
    QList<QSizeF> thumbnailSizes;
};

} // namespace orlentis::testing
