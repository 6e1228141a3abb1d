/*
 * Holds the settings and the queue of an image conversion and turns them into one batch for the
 * job engine. Each setter returns early when nothing changes and otherwise emits a signal, so a
 * view can write a shown value back without starting a loop. The texts are computed from the
 * current state on each call. convert() takes a snapshot of the settings, submits the queued files
 * with a memory budget, and then empties the queue.
 */
#include "ImagesTool/ConvertImagesModel.h"

#include "ImagesTool/ConvertImagesTool.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/NumberText.h"
#include "OrlentisCore/ProcessMemory.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

QString imagesReadyText(qsizetype count)
{
    return wholeText(count) + (count == 1 ? QStringLiteral(" image ready") : QStringLiteral(" images ready"));
}

ConvertImagesModel::ConvertImagesModel(JobEngine& engine, const QStringList& initialFiles, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_queue(initialFiles)
{
    // The initial files are in the queue before this connection exists, so a view has to read them
    // once by itself.
    connect(&m_queue, &QueuedFilesModel::filesChanged, this, &ConvertImagesModel::filesChanged);
}

void ConvertImagesModel::addFiles(const QStringList& delivered)
{
    m_queue.append(delivered);
}

void ConvertImagesModel::removeFile(const QString& file)
{
    m_queue.remove(file);
}

void ConvertImagesModel::clear()
{
    m_queue.clear();
}

void ConvertImagesModel::setFormat(ImageConversion::Format format)
{
    if (m_conversion.format == format)
        return;
    m_conversion.format = format;
    emit conversionChanged();
}

void ConvertImagesModel::setQuality(double quality)
{
    // Clamping comes before the comparison: at the minimum, a request for 0.1 becomes 0.3 again
    // and emits nothing.
    quality = std::clamp(quality, 0.3, 1.0);
    if (m_conversion.quality == quality)
        return;
    m_conversion.quality = quality;
    emit conversionChanged();
}

void ConvertImagesModel::setKeepMetadata(bool keep)
{
    if (m_conversion.keepMetadata == keep)
        return;
    m_conversion.keepMetadata = keep;
    emit conversionChanged();
}

void ConvertImagesModel::setResize(bool resize)
{
    if (m_resize == resize)
        return;
    m_resize = resize;
    emit resizeChanged();
}

void ConvertImagesModel::setMaxPixelSize(int pixels)
{
    pixels = std::clamp(pixels, minimumPixelSize, maximumPixelSize);
    if (m_maxPixelSize == pixels)
        return;
    m_maxPixelSize = pixels;
    emit maxPixelSizeChanged();
}

QString ConvertImagesModel::headerText() const
{
    return imagesReadyText(m_queue.size());
}

bool ConvertImagesModel::isQualityVisible() const
{
    return isLossy(m_conversion.format);
}

QString ConvertImagesModel::qualityLabel() const
{
    return QStringLiteral("Quality %1%").arg(wholeText(qualityPercent(m_conversion.quality)));
}

// The percentage is cut, not rounded, so 0.857 reads 85.
int ConvertImagesModel::qualityPercent(double quality)
{
    // A tiny epsilon keeps 0.29 × 100 = 28.999… from reading 28%.
    return static_cast<int>(std::trunc(quality * 100.0 + 1e-9));
}

QString ConvertImagesModel::maxPixelSizeLabel() const
{
    return QStringLiteral("Longest edge: %1 px").arg(wholeText(m_maxPixelSize));
}

QString ConvertImagesModel::convertButtonTitle() const
{
    const qsizetype n = m_queue.size();
    if (n == 0)
        return QStringLiteral("Convert Images");
    return QStringLiteral("Convert %1 %2").arg(wholeText(n), n == 1 ? QStringLiteral("Image") : QStringLiteral("Images"));
}

ImageConversion ConvertImagesModel::jobSettings() const
{
    ImageConversion settings = m_conversion;
    // The chosen edge length stays in the model while resizing is off, and returns when it is
    // switched on again; the job sees no limit meanwhile.
    settings.maxPixelSize = m_resize ? std::optional<int>(m_maxPixelSize) : std::nullopt;
    return settings;
}

QString ConvertImagesModel::jobTitle() const
{
    return QStringLiteral("Convert %1 images to %2").arg(wholeText(m_queue.size()), title(m_conversion.format));
}

Job* ConvertImagesModel::convert()
{
    if (m_queue.isEmpty())
        return nullptr;
    // Both functions below capture this copy, so changing the form later does not alter a batch
    // already submitted.
    const ImageConversion settings = jobSettings();
    // Big photos to WebP or HEIC, and progressive ones to anything, take
    // hundreds of megabytes each: fewer run at once when their estimates
    // would not fit in what the machine spares beside what the application
    // already holds.
    const BatchMemoryBudget<QString> memory {
        ProcessMemory::defaultBatchBudget(), [settings](const QString& file) { return settings.memoryNeed(file); }};
    Job* job = m_engine.submitBatch<QString>(
        jobTitle(), ConvertImagesTool::staticManifest().id, m_queue.files(), std::nullopt,
        JobEngine::defaultBatchConcurrency(), memory, [](const QString& file) { return fileName(file); },
        [settings](const QString& file, const JobContext& context) { return Artifacts {settings.run(file, context)}; });
    // Clearing must follow the submission, since the job's title and its file list are both read
    // from the queue.
    clear();
    return job;
}

} // namespace orlentis
