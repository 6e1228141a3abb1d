// The state and rules of the Convert Images page: the queued files, the
// conversion settings the form edits, and the Convert action.
#pragma once

#include "ImageOps/ImageConversion.h"
#include "OrlentisUI/QueuedFilesModel.h"

#include <QObject>
#include <QStringList>

namespace orlentis {

class Job;
class JobEngine;

class ConvertImagesModel : public QObject {
    Q_OBJECT

public:
    ConvertImagesModel(JobEngine& engine, const QStringList& initialFiles, QObject* parent = nullptr);

    JobEngine& engine() const { return m_engine; }
    const QStringList& files() const { return m_queue.files(); }
    // The queue the page shows; every queue edit goes through it.
    QueuedFilesModel& queue() { return m_queue; }
    const ImageConversion& conversion() const { return m_conversion; }
    bool resize() const { return m_resize; }
    int maxPixelSize() const { return m_maxPixelSize; }

    // Appends the delivered files that were not queued yet, in delivery order.
    void addFiles(const QStringList& delivered);
    void removeFile(const QString& file);
    void clear();

    void setFormat(ImageConversion::Format format);
    void setQuality(double quality);
    void setKeepMetadata(bool keep);
    void setResize(bool resize);
    void setMaxPixelSize(int pixels);

    // "3 images ready".
    QString headerText() const;
    bool isQualityVisible() const;
    // "Quality 85%", truncated toward zero.
    QString qualityLabel() const;
    // The whole percent the label shows for a quality: truncated, never rounded up.
    static int qualityPercent(double quality);
    // "Longest edge: 2048 px".
    QString maxPixelSizeLabel() const;
    // "Convert Images" with nothing queued, else "Convert 1 Image" / "Convert N Images".
    QString convertButtonTitle() const;
    bool canConvert() const { return !m_queue.isEmpty(); }

    // What a job started now would use: the form's conversion with the size
    // limit of the stepper while Resize is on, none otherwise.
    ImageConversion jobSettings() const;
    // "Convert N images to JPEG".
    QString jobTitle() const;
    // Submits one batch with an item per queued file and empties the queue.
    Job* convert();

    static constexpr int minimumPixelSize = 64;
    static constexpr int maximumPixelSize = 16384;
    static constexpr int pixelSizeStep = 256;

signals:
    void filesChanged();
    void conversionChanged();
    void resizeChanged();
    void maxPixelSizeChanged();

private:
    JobEngine& m_engine;
    QueuedFilesModel m_queue;
    ImageConversion m_conversion {ImageConversion::Format::jpeg, 0.85, std::nullopt, true};
    bool m_resize = false;
    int m_maxPixelSize = 2048;
};

// "1 image ready", "N images ready": the header of a queue of images.
QString imagesReadyText(qsizetype count);

} // namespace orlentis
