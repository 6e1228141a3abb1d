// The free-up-space tool's state for the whole run: the cleanup categories
// and what measuring found in them, the user's choices, the home volume's
// figures, the large-file scan with its progress and the clean-up job with
// its outcome. Lives on the main thread; measuring and scanning run on
// threads of their own and hand their results back through queued calls.
#pragma once

#include "DiskOps/Cleanup.h"
#include "DiskOps/DiskScanner.h"
#include "DiskOps/VolumeSpace.h"
#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <map>
#include <optional>
#include <thread>

namespace orlentis {

class JobEngine;

class FreeUpSpaceModel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 largeFileThreshold = 500'000'000;
    static constexpr int maxLargeFiles = 50;

    // The user's home folder with the standard categories.
    explicit FreeUpSpaceModel(QObject* parent = nullptr);
    FreeUpSpaceModel(QString home, QList<CleanupCategory> categories, QObject* parent = nullptr);
    // Stops running work and waits for its threads.
    ~FreeUpSpaceModel() override;
    // The same, for an application about to quit while the model lives on.
    void stopWork();

    const QString& home() const { return m_home; }
    const QList<CleanupCategory>& categories() const { return m_categories; }
    const QHash<QString, CleanupFinding>& findings() const { return m_findings; }
    const QSet<QString>& selected() const { return m_selected; }
    bool isMeasuring() const { return m_isMeasuring; }
    // Absent until the first scan has finished.
    const std::optional<QList<DiskNode>>& largeFiles() const { return m_largeFiles; }
    const QSet<QString>& selectedFiles() const { return m_selectedFiles; }
    // Present exactly while a large-file scan runs.
    const std::optional<ScanProgress>& largeProgress() const { return m_largeProgress; }
    qint64 unreadableCount() const { return m_unreadableFolders.size(); }
    // The folders the last large-file scan could not read, sorted.
    const QStringList& unreadableFolders() const { return m_unreadableFolders; }
    // Items the measures and the last large-file scan could not name, since
    // their names are not text.
    qint64 leftOutCount() const;
    const std::optional<VolumeSpace>& volume() const { return m_volume; }
    Job* job() const { return m_job; }
    const std::optional<CleanupResult>& result() const { return m_result; }

    void setSelected(const QSet<QString>& ids);
    void setCategorySelected(const QString& id, bool on);
    void setSelectedFiles(const QSet<QString>& urls);
    void setFileSelected(const QString& url, bool on);
    void setVolume(const std::optional<VolumeSpace>& volume);
    // Reads the home folder's volume; absent when it cannot be read.
    void readVolume();

    bool isCleaning() const;
    QList<CleanupFinding> selectedFindings() const;
    QList<DiskNode> selectedLargeFiles() const;
    qint64 bytesToDelete() const;
    qint64 bytesToTrash() const;

    // Reads the volume and measures every category again; ignored while measuring.
    void refresh();
    // Starts a new large-file scan of the home folder, replacing a running one.
    void findLargeFiles();
    // Stops the running scan; the earlier list stays.
    void stopLargeScan();
    // Submits the clean-up of the chosen items as one job.
    void cleanUp(JobEngine& engine);
    // Forgets the last clean-up's result (the page scans again).
    void clearResult() { setResult(std::nullopt); }

    // What one clean-up removes: each category with its chosen items, in order.
    using WorkList = QList<std::pair<CleanupCategory, QList<CleanupItem>>>;
    // The clean-up job's work: removes pair after pair, reporting (i + f) / n
    // as progress. `finish` gets the total, also when a pair throws, in which
    // case what that pair removed before it stopped counts too; the error is
    // then thrown on. Its result is a text saying what it freed, for the job's
    // row ("Freed 115.4 MB").
    static Artifacts runCleanUp(const WorkList& work, const JobContext& context,
        const std::function<void(const CleanupResult&)>& finish);

    // Tests use a smaller threshold than 500 MB.
    void setLargeFileThresholdForTesting(qint64 bytes) { m_largeThreshold = bytes; }

signals:
    void findingsChanged();
    void selectedChanged();
    void isMeasuringChanged();
    void largeFilesChanged();
    void selectedFilesChanged();
    void largeProgressChanged();
    void unreadableCountChanged(); // also when only the folders changed
    void volumeChanged();
    void jobChanged();
    // The current job's state changed, and with it isCleaning().
    void jobStateChanged();
    void resultChanged();

private:
    struct Work;
    void setMeasuring(bool on);
    void setLargeProgress(const std::optional<ScanProgress>& progress);
    void setLargeFiles(const std::optional<QList<DiskNode>>& files);
    void setUnreadableFolders(const QStringList& folders);
    void setResult(const std::optional<CleanupResult>& result);
    void setJob(Job* job);
    void finishMeasuring(quint64 thread, const QList<CleanupFinding>& findings);
    void finishLargeScan(quint64 scan, const std::optional<DiskScan>& outcome);
    void finishCleanUp(const CleanupResult& total);
    // Threads are joined once their result has arrived, or at destruction.
    quint64 startThread(std::function<void(quint64)> body);
    void joinThread(quint64 id);

    const QString m_home;
    const QList<CleanupCategory> m_categories;
    QHash<QString, CleanupFinding> m_findings;
    QSet<QString> m_selected;
    bool m_isMeasuring = false;
    // A clean-up ended while a measure ran that began before it: what it
    // removed or moved to the Trash is measured once that one ends.
    bool m_measureAgain = false;
    std::optional<QList<DiskNode>> m_largeFiles;
    QSet<QString> m_selectedFiles;
    std::optional<ScanProgress> m_largeProgress;
    QStringList m_unreadableFolders;
    qint64 m_largeLeftOut = 0;
    std::optional<VolumeSpace> m_volume;
    QPointer<Job> m_job;
    std::optional<CleanupResult> m_result;

    // The running scan: its thread id (0 for none) and its token.
    quint64 m_largeScan = 0;
    CancellationToken m_largeScanToken;
    CancellationToken m_lifetime; // cancelled when the model goes
    qint64 m_largeThreshold = largeFileThreshold;
    quint64 m_nextThread = 1;
    std::map<quint64, std::thread> m_threads;
};

} // namespace orlentis
