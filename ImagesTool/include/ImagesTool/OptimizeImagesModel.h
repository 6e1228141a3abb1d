// The state and rules of the Optimize Images page: the queue, the settings,
// the destination, the run with its per-file items, and the texts the page shows.
#pragma once

#include "ImageOps/ImageOptimization.h"
#include "ImagesTool/OptimizationItem.h"
#include "ImagesTool/OptimizationResultsModel.h"
#include "OrlentisCore/Job.h"
#include "OrlentisUI/QueuedFilesModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace orlentis {

class JobEngine;

class OptimizeImagesModel : public QObject {
    Q_OBJECT

public:
    OptimizeImagesModel(JobEngine& engine, const QStringList& initialFiles, QObject* parent = nullptr);
    ~OptimizeImagesModel() override;

    JobEngine& engine() const { return m_engine; }
    const QStringList& files() const { return m_queue.files(); }
    // The queue the page shows; every queue edit goes through it.
    QueuedFilesModel& queue() { return m_queue; }
    const ImageOptimization& settings() const { return m_settings; }
    const QList<OptimizationItem*>& results() const { return m_results.items(); }
    // The last run's rows.
    OptimizationResultsModel& resultsModel() { return m_results; }
    Job* job() const { return m_job; }
    const std::optional<QString>& destination() const { return m_destination; }
    const std::optional<QString>& folderError() const { return m_folderError; }

    // Queue edits. A drop joins, de-duplicates and sorts the queue by file name.
    void dropMerge(const QStringList& accepted);
    void removeFile(const QString& file);
    void clear();

    void setMode(ImageOptimization::Mode mode);
    void setQuality(double quality);
    void setRemoveMetadata(bool remove);
    void setDestination(const std::optional<QString>& folder);
    void setFolderError(const std::optional<QString>& message);

    // A job is set and not finished.
    bool isRunning() const;
    // The results of the items that are done, in list order.
    QList<ImageOptimization::Result> completedResults() const;

    QString headerText() const;
    bool isQualityVisible() const { return m_settings.mode == ImageOptimization::Mode::smallerJPEG; }
    // "JPEG quality: 82%", rounded half away from zero.
    QString qualityLabel() const;
    QString modeNote() const;
    // The folder copies go to: the chosen one, else the folder the output
    // settings send files to, else "Same folder as originals".
    QString destinationText() const;
    // "Optimize Image", "Optimize N Images" (also 0).
    QString optimizeButtonTitle() const;
    bool canOptimize() const { return !m_queue.isEmpty() && !isRunning(); }
    bool isProgressVisible() const { return isRunning(); }
    // "<total> saved" over the completed results.
    QString totalSavedText() const;

    // Starts a run over the queue (two files at a time) and empties the queue.
    Job* optimize();
    void cancel();

    // Texts of one result row.
    QString statusText(const OptimizationItem& item) const;
    bool isStatusError(const OptimizationItem& item) const;
    static QString savingText(const ImageOptimization::Result& result);

    // Orders names by the Unicode scalar values of their composed forms.
    static bool fileNameLess(const QString& a, const QString& b);

signals:
    void filesChanged();
    void settingsChanged();
    void destinationChanged();
    void folderErrorChanged();
    void resultsChanged();
    // The job was replaced or its state or progress changed.
    void jobChanged();

private:
    JobEngine& m_engine;
    QueuedFilesModel m_queue;
    ImageOptimization m_settings;
    OptimizationResultsModel m_results;
    QPointer<Job> m_job;
    std::optional<QString> m_destination;
    std::optional<QString> m_folderError;
};

} // namespace orlentis
