/*
 * Holds the state behind a disk clean-up page and keeps the slow work off the main thread.
 * Measuring and the large-file scan each run on a thread kept in m_threads under an id; the thread
 * works on copies and posts its result as a queued call, whose finish method joins the thread,
 * stores the result and emits signals. Setters emit only on a real change. cleanUp copies the
 * selection into a job, and finishCleanUp takes removed files off the list and has everything
 * measured again.
 */
#include "FreeUpSpaceModel.h"

#include "FreeUpSpacePage.h"

#include "OrlentisCore/MainThread.h"

#include "DiskOps/TaskQueue.h"
#include "DiskTool/FreeUpSpaceTool.h"
#include "OrlentisCore/JobEngine.h"

#include <QCoreApplication>
#include <QDir>

#include <limits>
#include <utility>

namespace orlentis {

FreeUpSpaceModel::FreeUpSpaceModel(QObject* parent)
    : FreeUpSpaceModel(QDir::homePath(), CleanupCategory::standard(QDir::homePath()), parent)
{
}

FreeUpSpaceModel::FreeUpSpaceModel(QString home, QList<CleanupCategory> categories, QObject* parent)
    : QObject(parent)
    , m_home(CleanupCategory::standardized(home))
    , m_categories(std::move(categories))
{
    // Filled directly, without the setter, because nobody can be connected to the signals yet.
    for (const CleanupCategory& category : m_categories) {
        if (category.selectedByDefault)
            m_selected.insert(category.id);
    }
    // The tool keeps its model for the whole run: no walk may outlive the
    // application's objects.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &FreeUpSpaceModel::stopWork);
}

FreeUpSpaceModel::~FreeUpSpaceModel()
{
    // Threads hold a raw pointer to this model for posting their results, so they must be joined
    // before it goes. After aboutToQuit has already done this, the second call finds no threads.
    stopWork();
}

void FreeUpSpaceModel::stopWork()
{
    // The lifetime token stays cancelled for good, so measurements started later are handed a
    // cancelled token. Both tokens are cancelled before the first join, so that the threads wind
    // down together.
    m_lifetime.cancel();
    m_largeScanToken.cancel();
    // Walks check their tokens once per directory, so these joins are short.
    for (auto& [id, thread] : m_threads)
        thread.join();
    m_threads.clear();
}

// Runs the body on a new thread and hands it its own id, which it sends back with its result. A
// fast thread may post before this method returns, but the queued call waits for the event loop,
// and by then the caller has stored the id.
quint64 FreeUpSpaceModel::startThread(std::function<void(quint64)> body)
{
    // Zero means "no scan" in m_largeScan, so an id must never be 0.
    const quint64 id = m_nextThread++;
    m_threads.emplace(id, std::thread([body = std::move(body), id] { body(id); }));
    return id;
}

void FreeUpSpaceModel::joinThread(quint64 id)
{
    // The id can be gone already: stopWork may have joined and cleared the threads while a result
    // was still queued.
    auto it = m_threads.find(id);
    if (it == m_threads.end())
        return;
    // Its last act was posting this result: the join is immediate.
    it->second.join();
    m_threads.erase(it);
}

// MARK: state

void FreeUpSpaceModel::setSelected(const QSet<QString>& ids)
{
    if (m_selected == ids)
        return;
    m_selected = ids;
    emit selectedChanged();
}

void FreeUpSpaceModel::setCategorySelected(const QString& id, bool on)
{
    QSet<QString> ids = m_selected;
    on ? (void)ids.insert(id) : (void)ids.remove(id);
    setSelected(ids);
}

void FreeUpSpaceModel::setSelectedFiles(const QSet<QString>& chosen)
{
    // A file of a recording still being made is never chosen.
    QSet<QString> urls = chosen;
    // Before the first scan there is no list, and an empty one stands in for it.
    for (const DiskNode& node : m_largeFiles.value_or(QList<DiskNode>())) {
        if (node.beingRecorded)
            urls.remove(node.url);
    }
    if (m_selectedFiles == urls)
        return;
    m_selectedFiles = urls;
    emit selectedFilesChanged();
}

void FreeUpSpaceModel::setFileSelected(const QString& url, bool on)
{
    QSet<QString> urls = m_selectedFiles;
    on ? (void)urls.insert(url) : (void)urls.remove(url);
    // Goes through the common setter so that files still being recorded are filtered out here too.
    setSelectedFiles(urls);
}

void FreeUpSpaceModel::setVolume(const std::optional<VolumeSpace>& volume)
{
    if (m_volume == volume)
        return;
    m_volume = volume;
    emit volumeChanged();
}

void FreeUpSpaceModel::readVolume()
{
    try {
        setVolume(VolumeSpace::of(m_home));
    } catch (const Error&) {
        setVolume(std::nullopt); // the page then shows no volume card
    }
}

void FreeUpSpaceModel::setMeasuring(bool on)
{
    if (m_isMeasuring == on)
        return;
    m_isMeasuring = on;
    emit isMeasuringChanged();
}

void FreeUpSpaceModel::setLargeProgress(const std::optional<ScanProgress>& progress)
{
    if (m_largeProgress == progress)
        return;
    m_largeProgress = progress;
    emit largeProgressChanged();
}

void FreeUpSpaceModel::setLargeFiles(const std::optional<QList<DiskNode>>& files)
{
    if (m_largeFiles == files)
        return;
    m_largeFiles = files;
    emit largeFilesChanged();
}

// Adds up what the large-file scan and the measured categories each had to leave out.
qint64 FreeUpSpaceModel::leftOutCount() const
{
    qint64 count = m_largeLeftOut;
    for (const CleanupFinding& finding : m_findings)
        count += finding.leftOut;
    return count;
}

void FreeUpSpaceModel::setUnreadableFolders(const QStringList& folders)
{
    if (m_unreadableFolders == folders)
        return;
    m_unreadableFolders = folders;
    emit unreadableCountChanged();
}

void FreeUpSpaceModel::setResult(const std::optional<CleanupResult>& result)
{
    if (m_result == result)
        return;
    m_result = result;
    emit resultChanged();
}

void FreeUpSpaceModel::setJob(Job* job)
{
    if (m_job == job)
        return;
    // Without this, a replaced job would go on triggering jobStateChanged.
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = job;
    if (job)
        connect(job, &Job::stateChanged, this, &FreeUpSpaceModel::jobStateChanged);
    // Both signals are needed: isCleaning depends on which job is set as well as on that job's
    // state.
    emit jobChanged();
    emit jobStateChanged();
}

// MARK: derived values

bool FreeUpSpaceModel::isCleaning() const
{
    return m_job && !m_job->state().isFinished();
}

QList<CleanupFinding> FreeUpSpaceModel::selectedFindings() const
{
    QList<CleanupFinding> result;
    // Walks the category list instead of the hash of findings, so the result keeps the categories'
    // order. Categories not yet measured, or with nothing found, are left out.
    for (const CleanupCategory& category : m_categories) {
        if (!m_selected.contains(category.id))
            continue;
        const auto it = m_findings.constFind(category.id);
        if (it != m_findings.constEnd() && !it->items.isEmpty())
            result.append(*it);
    }
    return result;
}

QList<DiskNode> FreeUpSpaceModel::selectedLargeFiles() const
{
    QList<DiskNode> result;
    if (!m_largeFiles)
        return result;
    for (const DiskNode& node : *m_largeFiles) {
        // The recording flag is tested again because the file list can be replaced after the
        // selection was made.
        if (m_selectedFiles.contains(node.url) && !node.beingRecorded)
            result.append(node);
    }
    return result;
}

qint64 FreeUpSpaceModel::bytesToDelete() const
{
    qint64 total = 0;
    for (const CleanupFinding& finding : selectedFindings()) {
        if (finding.category.removal == CleanupCategory::Removal::delete_)
            total += finding.size();
    }
    return total;
}

// Chosen large files go to the Trash, so they count here and not in bytesToDelete. With 300 in
// delete categories, 200 in trash categories and one chosen file of 1000, bytesToDelete gives 300
// and this gives 1200.
qint64 FreeUpSpaceModel::bytesToTrash() const
{
    qint64 total = 0;
    for (const CleanupFinding& finding : selectedFindings()) {
        if (finding.category.removal == CleanupCategory::Removal::trash)
            total += finding.size();
    }
    for (const DiskNode& node : selectedLargeFiles())
        total += node.size;
    return total;
}

// MARK: measuring

void FreeUpSpaceModel::refresh()
{
    // One measurement at a time; a call during a running one does nothing, which is why
    // finishCleanUp sets m_measureAgain in that case.
    if (m_isMeasuring)
        return;
    setMeasuring(true);
    readVolume();
    // The thread gets its own copies and does not read the model's fields while the main thread
    // may change them.
    const QList<CleanupCategory> categories = m_categories;
    const CancellationToken lifetime = m_lifetime;
    startThread([this, categories, lifetime](quint64 id) {
        // One slot per category, each written by a single task, so no lock is needed and the order
        // is kept. A cancelled category leaves its slot empty.
        std::vector<std::optional<CleanupFinding>> measured(static_cast<size_t>(categories.size()));
        // Every category at once; each sizes its own items in parallel too.
        TaskQueue::parallelFor(
            measured.size(), [&](size_t i) {
                try {
                    measured[i] = Cleanup::measure(categories.at(static_cast<qsizetype>(i)), lifetime);
                } catch (const CancellationError&) {
                    // no finding for this category
                }
            },
            static_cast<int>(std::max<size_t>(1, measured.size())));
        QList<CleanupFinding> findings;
        for (auto& finding : measured) {
            if (finding)
                findings.append(std::move(*finding));
        }
        // Queued, so findings are stored and signals emitted on the model's thread.
        QMetaObject::invokeMethod(
            this, [this, id, findings] { finishMeasuring(id, findings); }, Qt::QueuedConnection);
    });
}

void FreeUpSpaceModel::finishMeasuring(quint64 thread, const QList<CleanupFinding>& findings)
{
    joinThread(thread);
    QHash<QString, CleanupFinding> stored;
    for (const CleanupFinding& finding : findings)
        stored.insert(finding.category.id, finding);
    // The new findings replace the old ones as a whole, so a category that gave none this time
    // also loses its earlier finding.
    if (stored != m_findings) {
        m_findings = stored;
        emit findingsChanged();
    }
    // Must come before refresh, which returns at once while measuring is on. The exchange clears
    // the request first, so one request leads to one more round.
    setMeasuring(false);
    if (std::exchange(m_measureAgain, false))
        refresh();
}

// MARK: large-file scan

void FreeUpSpaceModel::findLargeFiles()
{
    // The old thread is not joined here, which would block the page; it stays in m_threads until
    // its queued finish call joins it.
    if (m_largeScan != 0)
        m_largeScanToken.cancel(); // its outcome will be dropped
    // A progress of zero marks a running scan; no value means that none is running.
    setLargeProgress(ScanProgress {});

    // No folder detail is wanted, so the threshold is unreachable and the room for children 0. Up
    // to 200 large files are asked for, which finishLargeScan then filters and cuts.
    DiskScanner scanner(std::numeric_limits<qint64>::max(), 0, m_largeThreshold, 200, 4);
    const QString home = m_home;
    scanner.skips = [home](const QString& path) { return Cleanup::skipsForUserFiles(path, home); };
    // A fresh token for each scan, so that cancelling the previous one cannot stop this one.
    const CancellationToken token;
    m_largeScanToken = token;
    QPointer<FreeUpSpaceModel> weak = this;
    m_largeScan = startThread([this, weak, scanner, home, token](quint64 id) {
        std::optional<DiskScan> outcome;
        try {
            outcome = scanner.scan(
                home, [weak, id](const ScanProgress& progress) {
                    if (!weak)
                        return;
                    postToMainThread(weak, [id, progress](FreeUpSpaceModel& model) {
                        // Only the running scan's reports, and only while it runs.
                        if (model.m_largeScan == id && model.m_largeProgress)
                            model.setLargeProgress(progress);
                    });
                },
                token);
        } catch (const CancellationError&) {
            // a stopped or replaced scan yields nothing
        }
        QMetaObject::invokeMethod(
            this, [this, id, outcome] { finishLargeScan(id, outcome); }, Qt::QueuedConnection);
    });
}

// Setting the id to 0 also drops a result that was already queued when the scan was stopped. Files
// found by an earlier scan stay listed.
void FreeUpSpaceModel::stopLargeScan()
{
    if (m_largeScan != 0)
        m_largeScanToken.cancel();
    m_largeScan = 0;
    setLargeProgress(std::nullopt);
}

void FreeUpSpaceModel::finishLargeScan(quint64 scan, const std::optional<DiskScan>& outcome)
{
    // Joined before the check, because a replaced or stopped scan has a thread to clean up as
    // well.
    joinThread(scan);
    if (m_largeScan != scan)
        return; // replaced or stopped meanwhile
    m_largeScan = 0;
    setLargeProgress(std::nullopt);
    if (!outcome)
        return;
    QList<DiskNode> files;
    for (const DiskNode& node : outcome->largestFiles) {
        // The scanner lists the largest files first, so stopping here keeps the largest ones that
        // pass the filter.
        if (files.size() == maxLargeFiles)
            break;
        if (Cleanup::isUserFile(node.url, m_home))
            files.append(node);
    }
    // setLargeFiles emits nothing when the list is unchanged, yet leftOutCount may differ, so that
    // change gets its own signal. The count is stored first so that listeners to either signal
    // read the new value.
    const bool leftOutChanged = m_largeLeftOut != outcome->leftOut;
    m_largeLeftOut = outcome->leftOut;
    setLargeFiles(files);
    if (leftOutChanged)
        emit largeFilesChanged();
    // The earlier choice was made from the old list and does not carry over to the new one.
    setSelectedFiles({});
    setUnreadableFolders(outcome->unreadable);
}

// MARK: clean-up

void FreeUpSpaceModel::cleanUp(JobEngine& engine)
{
    // The job works on this copy, so changes to the selection or the findings after the click do
    // not affect what it removes.
    WorkList work;
    for (const CleanupFinding& finding : selectedFindings())
        work.append({finding.category, finding.items});
    const QList<DiskNode> chosen = selectedLargeFiles();
    if (!chosen.isEmpty()) {
        // A category of its own whose folders hold the chosen files directly,
        // so they pass the same containment check as every other item.
        QStringList folders;
        QList<CleanupItem> items;
        for (const DiskNode& node : chosen) {
            CleanupItem item(node.url, node.size);
            // Only the file the scan measured goes.
            if (node.identity)
                item.identity = CleanupItem::Identity {*node.identity, std::nullopt};
            // Takes the path up to its last slash: "/data/video/a.mov" gives "/data/video".
            folders.append(item.url.section('/', 0, -2));
            items.append(item);
        }
        work.append({CleanupCategory("large-files", "Large files", {}, "doc", folders, {}, {},
                         CleanupCategory::Removal::trash, false),
            items});
    }
    // Clears the previous result so that it is not shown as the outcome of the new job.
    setResult(std::nullopt);

    // The job belongs to the engine and may outlast the model, so it gets a weak pointer and
    // copies, never the model itself.
    QPointer<FreeUpSpaceModel> weak = this;
    auto finish = [weak](const CleanupResult& total) {
        postToMainThread(weak, [total](FreeUpSpaceModel& model) { model.finishCleanUp(total); });
    };
    Job* job = engine.submit("Free Up Space", FreeUpSpaceTool::staticManifest().id, std::nullopt,
        [work, finish](const JobContext& context) { return runCleanUp(work, context, finish); });
    setJob(job);
}

// Removes the entries one after another and adds up what went. Every way out of the loop, whether
// normal, cancelled or failed, calls finish once before leaving, so the model learns what was
// removed even when the job does not succeed.
Artifacts FreeUpSpaceModel::runCleanUp(const WorkList& work, const JobContext& context,
    const std::function<void(const CleanupResult&)>& finish)
{
    CleanupResult total;
    const double n = static_cast<double>(work.size());
    for (qsizetype i = 0; i < work.size(); ++i) {
        const auto& [category, items] = work.at(i);
        try {
            total += Cleanup::remove(
                items, category, [&context, i, n](double f) {
                    // Each entry gets an equal share of the bar whatever its size: halfway through
                    // the second of two, (1 + 0.5) / 2 = 0.75. With no entries the loop does not
                    // run, so n is never a zero divisor.
                    context.progress((static_cast<double>(i) + f) / n);
                },
                context.cancellation);
        } catch (const CleanupCancelled& cancelled) {
            // What the interrupted category already removed counts.
            total += cancelled.partial();
            finish(total);
            // Rethrown so that the job itself still ends as cancelled.
            throw;
        } catch (...) {
            // After any other error the total holds the entries completed before; the failing one
            // adds nothing.
            finish(total);
            throw;
        }
    }
    finish(total);
    // No file is made: the job's result says what was freed.
    return {Artifact {ArtifactKind::text, std::nullopt, FreeUpSpacePage::summaryText(total), std::nullopt}};
}

void FreeUpSpaceModel::finishCleanUp(const CleanupResult& total)
{
    setResult(total);
    if (m_largeFiles) {
        // Only files that really went to the Trash leave the list.
        const QSet<QString> removed(total.removed.begin(), total.removed.end());
        QList<DiskNode> kept;
        for (const DiskNode& node : *m_largeFiles) {
            // The path is standardized before the lookup, so that another spelling of the same
            // path does not keep a removed file on the list.
            if (!removed.contains(CleanupCategory::standardized(node.url)))
                kept.append(node);
        }
        setLargeFiles(kept);
    }
    setSelectedFiles({});
    // What was just moved to the Trash is not emptied by the next click:
    // emptying it again is the user's new choice.
    setCategorySelected(QStringLiteral("trash"), false);
    // The Trash row among the rest: what was just moved there counts, and
    // emptying the Trash asks about what it holds now.
    if (m_isMeasuring)
        m_measureAgain = true;
    else
        refresh();
}

} // namespace orlentis
