/*
 * Holds the queue, the settings and the current run of the optimize page, and words them for
 * display. optimize() turns the queue into result items, submits them to the engine as one batch
 * and empties the queue. The batch posts each item's new state back to the main thread, where the
 * results model passes it on as a row change. The setters signal only on a real change, so a
 * control that writes back the value it was just shown does not start a loop.
 */
#include "ImagesTool/OptimizeImagesModel.h"

#include "OrlentisCore/MainThread.h"

#include "ImagesTool/ConvertImagesModel.h"
#include "ImagesTool/OptimizeImagesTool.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/ProcessMemory.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace orlentis {

OptimizeImagesModel::OptimizeImagesModel(JobEngine& engine, const QStringList& initialFiles, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_queue(initialFiles)
    , m_results([this](const OptimizationItem& item) { return statusText(item); })
{
    connect(&m_queue, &QueuedFilesModel::filesChanged, this, &OptimizeImagesModel::filesChanged);
    // A waiting item reads "Cancelled" once its run is.
    connect(this, &OptimizeImagesModel::jobChanged, &m_results, &OptimizationResultsModel::refreshAll);
}

OptimizeImagesModel::~OptimizeImagesModel() = default;

// Compares code points, not QString's UTF-16 units, in which an emoji such as U+1F600 (first unit
// 0xD83D) would sort before U+FF21. Composing first makes an "é" stored as one character equal to
// an "e" with a combining accent. Case counts, so "B" comes before "a", and files of the same name
// in different folders compare as equal.
bool OptimizeImagesModel::fileNameLess(const QString& a, const QString& b)
{
    const QList<uint> left = fileName(a).normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = fileName(b).normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

void OptimizeImagesModel::dropMerge(const QStringList& accepted)
{
    // Each name is normalised once, not at every comparison of the sort.
    QHash<QString, QList<uint>> keys;
    const auto key = [&keys](const QString& path) -> const QList<uint>& {
        auto it = keys.find(path);
        if (it == keys.end())
            it = keys.insert(path, fileName(path).normalized(QString::NormalizationForm_C).toUcs4());
        return *it;
    };
    m_queue.mergeSorted(accepted, [&key](const QString& a, const QString& b) {
        const QList<uint>& left = key(a);
        const QList<uint>& right = key(b);
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
}

void OptimizeImagesModel::removeFile(const QString& file)
{
    m_queue.remove(file);
}

void OptimizeImagesModel::clear()
{
    m_queue.clear();
}

void OptimizeImagesModel::setMode(ImageOptimization::Mode mode)
{
    if (m_settings.mode == mode)
        return;
    m_settings.mode = mode;
    emit settingsChanged();
}

void OptimizeImagesModel::setQuality(double quality)
{
    // Clamped before the comparison: asking for 0.2 while 0.4 is set changes nothing and signals
    // nothing.
    quality = std::clamp(quality, 0.4, 0.95);
    if (m_settings.quality == quality)
        return;
    m_settings.quality = quality;
    emit settingsChanged();
}

void OptimizeImagesModel::setRemoveMetadata(bool remove)
{
    if (m_settings.removeMetadata == remove)
        return;
    m_settings.removeMetadata = remove;
    emit settingsChanged();
}

// An empty value means no folder of the page's own; the engine's output policy then decides, in
// destinationText() and in optimize().
void OptimizeImagesModel::setDestination(const std::optional<QString>& folder)
{
    if (m_destination == folder)
        return;
    m_destination = folder;
    emit destinationChanged();
}

void OptimizeImagesModel::setFolderError(const std::optional<QString>& message)
{
    // The same message twice is silent, so it has to be cleared after it was shown before the same
    // error can be reported again.
    if (m_folderError == message)
        return;
    m_folderError = message;
    emit folderErrorChanged();
}

bool OptimizeImagesModel::isRunning() const
{
    // Having no job counts as not running.
    return m_job && !m_job->state().isFinished();
}

// Collects in row order; waiting, running and failed items are left out.
QList<ImageOptimization::Result> OptimizeImagesModel::completedResults() const
{
    QList<ImageOptimization::Result> completed;
    for (const OptimizationItem* item : m_results.items()) {
        if (auto* done = std::get_if<OptimizationItem::Done>(&item->state()))
            completed.append(done->result);
    }
    return completed;
}

QString OptimizeImagesModel::headerText() const
{
    return imagesReadyText(m_queue.size());
}

QString OptimizeImagesModel::qualityLabel() const
{
    // Rounded, not truncated: 0.58 * 100.0 is a little under 58 in binary and would otherwise read
    // 57%.
    return QStringLiteral("JPEG quality: %1%").arg(wholeText(std::lround(m_settings.quality * 100.0)));
}

QString OptimizeImagesModel::modeNote() const
{
    return isQualityVisible() ? QStringLiteral("JPEGs are re-encoded and may lose detail. PNGs stay lossless.")
                              : QStringLiteral("PNG compression and JPEG metadata cleanup without changing image pixels.");
}

// Has to make the same choice as optimize(), or the page would name a folder the copies do not go
// to.
QString OptimizeImagesModel::destinationText() const
{
    if (m_destination)
        return *m_destination;
    // Without a chosen folder the output settings decide; when they send
    // every file to one folder, say which instead of claiming the originals' folder.
    const OutputPolicy& policy = m_engine.outputPolicy();
    if (policy.destination.kind == OutputPolicy::Destination::Kind::folder)
        return policy.destination.folder;
    return QStringLiteral("Same folder as originals");
}

QString OptimizeImagesModel::optimizeButtonTitle() const
{
    // Only exactly one file takes the singular; an empty queue gets the plural form with its zero.
    if (m_queue.size() == 1)
        return QStringLiteral("Optimize Image");
    return QStringLiteral("Optimize %1 Images").arg(wholeText(m_queue.size()));
}

// Counts finished items only, so the total moves on during a run. A file whose copy has the
// original's size adds 0.
QString OptimizeImagesModel::totalSavedText() const
{
    qint64 total = 0;
    for (const auto& result : completedResults())
        total += result.originalBytes - result.optimizedBytes;
    return formatByteCount(total) + QStringLiteral(" saved");
}

namespace {

// One batch item: the page's item (touched on the main thread only) and its input.
struct RunItem {
    // Turns null when a later start() has deleted the item, so an old batch does not hold a
    // dangling pointer.
    QPointer<OptimizationItem> item;
    // Copied out so that the work need not read the item from another thread.
    QString input;
};

// Takes a state from the batch's work to the page. The state is copied into the closure, and
// setState() with the signals it sets off runs on the main thread, where the models and widgets
// are.
void setStateOnMainThread(const QPointer<OptimizationItem>& item, const OptimizationItem::State& state)
{
    postToMainThread(item, [state](OptimizationItem& target) { target.setState(state); });
}

} // namespace

// Runs everything queued and returns the job, or null when canOptimize() says no. The order of
// steps matters: the items are made from the queue before it is cleared, and m_job is replaced
// before jobChanged goes out, because its receivers read the new job.
Job* OptimizeImagesModel::optimize()
{
    if (!canOptimize())
        return nullptr;
    m_results.start(m_queue.files());
    QList<RunItem> items;
    for (OptimizationItem* item : m_results.items())
        items.append({item, item->input()});
    emit resultsChanged();

    // A folder chosen on the page outranks the engine's policy, for this run only. Either way the
    // run gets its own copy, so a later change of destination does not split a batch over two
    // folders.
    const OutputPolicy policy = m_destination
        ? OutputPolicy(OutputPolicy::Destination::inFolder(*m_destination), OutputPolicy::defaultFolder())
        : m_engine.outputPolicy();
    // Copied as well: the closures below keep this value and do not look at m_settings while the
    // batch runs.
    const ImageOptimization settings = m_settings;
    // Under the converter's budget: a big or progressive photo holds
    // hundreds of megabytes while it is checked or re-encoded.
    const BatchMemoryBudget<RunItem> memory {
        ProcessMemory::defaultBatchBudget(), [settings](const RunItem& run) { return settings.memoryNeed(run.input); }};
    Job* job = m_engine.submitBatch<RunItem>(
        QStringLiteral("Optimize %1 images").arg(wholeText(items.size())),
        OptimizeImagesTool::staticManifest().id, items, policy, 2, memory,
        [](const RunItem& run) { return fileName(run.input); },
        [settings](const RunItem& run, const JobContext& context) -> Artifacts {
            setStateOnMainThread(run.item, OptimizationItem::Running {});
            try {
                // The result reaches the page as the Done state and the engine as the returned
                // artifact.
                const ImageOptimization::Result result = settings.run(run.input, context);
                setStateOnMainThread(run.item, OptimizationItem::Done {result});
                return {result.artifact};
            } catch (const CancellationError&) {
                // Kept apart from other errors so that the row reads "Cancelled" and not an error
                // description.
                setStateOnMainThread(run.item, OptimizationItem::Failed {QStringLiteral("Cancelled")});
                // Rethrown here and below: the item's state only serves the page, and the engine
                // learns of the outcome from the exception.
                throw;
            } catch (const std::exception& error) {
                setStateOnMainThread(run.item, OptimizationItem::Failed {localizedDescription(error)});
                throw;
            }
        });
    // Whatever the previous job still emits, its destruction included, must not be taken for news
    // of the new one.
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = job;
    connect(job, &Job::stateChanged, this, &OptimizeImagesModel::jobChanged);
    connect(job, &Job::progressChanged, this, &OptimizeImagesModel::jobChanged);
    // isRunning() and the status of waiting items depend on the job, so its disappearance is a
    // change too.
    connect(job, &QObject::destroyed, this, &OptimizeImagesModel::jobChanged);
    emit jobChanged();
    // The inputs now live on in the result items, which leaves the queue free for the next files.
    clear();
    return job;
}

// Only passes the request on; the rows change when the work and the job report back. Without a job
// it does nothing.
void OptimizeImagesModel::cancel()
{
    if (m_job)
        m_job->cancel();
}

QString OptimizeImagesModel::statusText(const OptimizationItem& item) const
{
    return std::visit(
        [this](const auto& state) -> QString {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, OptimizationItem::Waiting>) {
                // An item that has not begun gets no state from the batch when the run is
                // cancelled, so the answer comes from the job.
                const bool cancelled = m_job && m_job->state().kind() == Job::State::Kind::cancelled;
                return cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Waiting…");
            } else if constexpr (std::is_same_v<S, OptimizationItem::Running>) {
                return QStringLiteral("Optimizing…");
            } else if constexpr (std::is_same_v<S, OptimizationItem::Done>) {
                return formatByteCount(state.result.originalBytes) + QStringLiteral(" → ")
                    + formatByteCount(state.result.optimizedBytes);
            } else {
                // Failed is the one state left, with either "Cancelled" or the error's description
                // as its message.
                return state.message;
            }
        },
        item.state());
}

// An item stopped while running is Failed and counts as an error; one still waiting when the run
// was cancelled does not.
bool OptimizeImagesModel::isStatusError(const OptimizationItem& item) const
{
    return std::holds_alternative<OptimizationItem::Failed>(item.state());
}

// Words the saving as a share of the original: from 2,000,000 to 1,500,000 bytes saves 500,000,
// which is 25 and reads "−25.0%". An equal or larger result gives "No size reduction", so the text
// is not empty for any finished item, and ResultRow relies on that.
QString OptimizeImagesModel::savingText(const ImageOptimization::Result& result)
{
    const qint64 saved = result.originalBytes - result.optimizedBytes;
    if (saved < 1)
        return QStringLiteral("No size reduction");
    // The divisor is held at 1 or more, so an original size of 0 cannot cause a division by zero.
    const double percent = static_cast<double>(saved) * 100.0 / static_cast<double>(std::max<qint64>(result.originalBytes, 1));
    // A real saving too small for one decimal (1 KB of 20 MB) would read
    // "−0.0%", as if nothing had been saved.
    if (percent < 0.05)
        return QStringLiteral("\u2212<") + decimalText(0.1, 1) + QLatin1Char('%');
    return QStringLiteral("\u2212") + decimalText(percent, 1) + QLatin1Char('%');
}

} // namespace orlentis
