/*
 * Lists the recording bundles of one folder and keeps what is learned about them. reload reads the
 * folder, publishes the list if it changed, then fetches thumbnails and durations one bundle at a
 * time into maps keyed by bundle path, with a signal for each result. A move to the Trash runs as
 * a job that m_trashJobs holds until it finishes; success takes the item off the list without
 * another read. Refused and failed moves share one error message, which stays until it is replaced
 * or cleared.
 */
#include "RecordingLibrary/RecordingLibrary.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/JobEngine.h"
#include "RecordingBundle/BundleKeeper.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingTracks.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace orlentis {

const QString RecordingLibrary::jobToolID = QStringLiteral("video.record-screen");

RecordingLibrary::RecordingLibrary(QString directory, std::shared_ptr<RecordingInspections> inspections, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_inspections(std::move(inspections))
{
}

void RecordingLibrary::setErrorMessage(const std::optional<QString>& message)
{
    // Setting the same text twice emits nothing, so a shown message must be cleared before the
    // same failure can be announced again.
    if (m_errorMessage != message) {
        m_errorMessage = message;
        emit errorMessageChanged();
    }
}

RecordingLibrary::Listing RecordingLibrary::list(const QString& directory)
{
    Listing listing;
    const std::optional<FolderListing> entries = FolderListing::read(directory, [](const QString& name) {
        return !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".orrec"));
    });
    // A folder that yields no listing counts as empty; no error is reported.
    if (!entries)
        return listing;
    listing.leftOut = entries->leftOut;
    QList<Item>& items = listing.items;
    for (const QString& path : entries->paths) {
        const QFileInfo entry(path);
        Item item;
        item.bundlePath = entry.absoluteFilePath();
        // Drops only the last suffix, which matters because the names contain dots: "Recording
        // 2024-03-03 at 03.03.17.orrec" keeps its full time, where baseName would stop at "03".
        item.name = entry.completeBaseName();
        try {
            const RecordingManifest manifest = RecordingManifest::read(item.bundlePath);
            item.date = manifest.createdAt;
            item.noPicture = RecordingTracks::hasNoPicture({item.bundlePath, manifest});
        } catch (const std::exception& error) {
            // Still listed, marked, so that it can be found and thrown away;
            // dated by the file system's birth time where it keeps one.
            item.problem = localizedDescription(error);
            item.date = entry.birthTime();
        }
        item.edited = QFileInfo::exists(QDir(item.bundlePath).filePath(RecordingManifest::editFile));
        items.append(item);
    }
    // Newest first, with undated items at the end; validity is compared first so that an invalid
    // date is never ranked against a valid one. The stable sort keeps items of equal date in the
    // order they were listed.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.date.isValid() != b.date.isValid())
            return a.date.isValid();
        return a.date > b.date;
    });
    return listing;
}

QString RecordingLibrary::leftOutNote() const { return leftOutSentence(m_leftOut); }

bool RecordingLibrary::matches(const QString& name, const QString& search)
{
    return search.isEmpty() || name.contains(search, Qt::CaseInsensitive);
}

MainTask RecordingLibrary::reload()
{
    const Listing listing = list(m_directory);
    const QList<Item>& items = listing.items;
    if (m_items != items || m_leftOut != listing.leftOut) {
        m_items = items;
        m_leftOut = listing.leftOut;
        emit itemsChanged();
    }
    // Walks the local listing, which lives in the coroutine's frame, and not m_items, which a
    // finished move or another reload can change while this one waits.
    for (const Item& item : items) {
        // A bundle that has a thumbnail is skipped altogether, its duration included. One without
        // is asked for both again at each reload.
        if (m_thumbnails.contains(item.bundlePath) || item.problem)
            continue;
        auto picturing = m_inspections->thumbnail(item.bundlePath, QSizeF(400, 400));
        const std::optional<QImage> thumbnail
            = co_await awaitFuture(this, std::move(picturing));
        if (thumbnail) {
            m_thumbnails.insert(item.bundlePath, *thumbnail);
            emit thumbnailChanged(item.bundlePath);
        }
        auto measuring = m_inspections->duration(item.bundlePath);
        const std::optional<double> duration = co_await awaitFuture(this, std::move(measuring));
        if (duration)
            m_durations.insert(item.bundlePath, *duration);
        else
            m_durations.remove(item.bundlePath);
        // Sent without a duration too, because a value from an earlier reload may just have been
        // removed.
        emit durationChanged(item.bundlePath);
    }
}

namespace {

QString trashFailure(const QString& name, const QString& reason)
{
    return RecordingLibrary::tr("Couldn't move %1 to the Trash: %2").arg(name, reason);
}

} // namespace

bool RecordingLibrary::refusesToMove(const Item& item)
{
    // Without an in-use check installed, nothing is refused.
    if (!m_inUse)
        return false;
    const std::optional<QString> reason = m_inUse(item.bundlePath);
    if (reason)
        setErrorMessage(trashFailure(item.name, *reason));
    return reason.has_value();
}

Job* RecordingLibrary::moveToTrash(const Item& item)
{
    // One move per bundle at a time. This case returns null silently, while the two refusals below
    // also set the error message.
    if (trashJob(item.bundlePath))
        return nullptr;
    // Checked again: an editor may have opened the bundle meanwhile.
    if (refusesToMove(item))
        return nullptr;
    if (!QFileInfo::exists(item.bundlePath)) {
        setErrorMessage(trashFailure(item.name, tr("it no longer exists.")));
        return nullptr;
    }
    JobEngine& engine = m_engine ? *m_engine : JobEngine::shared();
    // The job and the handler below outlive this call, so they get their own copies of the path
    // and the name instead of the caller's item.
    const QString bundle = item.bundlePath;
    Job* job = engine.submit(tr("Move %1 to the Trash").arg(item.name), jobToolID, std::nullopt,
        [bundle](const JobContext& context) {
            BundleKeeper(bundle).moveToTrash(
                Trash::Progress {[&context](double fraction) { context.progress(fraction); }, context.cancellation});
            return Artifacts {};
        });
    m_trashJobs.insert(bundle, job);
    emit trashJobsChanged();
    const QString name = item.name;
    connect(job, &Job::stateChanged, this, [this, job, bundle, name] {
        const Job::State& state = job->state();
        if (!state.isFinished())
            return;
        // Taken out before the outcome is handled, so listeners to the signals below no longer
        // find a move under way.
        m_trashJobs.remove(bundle);
        emit trashJobsChanged();
        // A move that finishes in any way other than these two leaves the list and the message as
        // they are.
        if (state.kind() == Job::State::Kind::succeeded) {
            // A reload may have dropped the bundle already; comparing the sizes avoids a signal
            // for an unchanged list.
            const qsizetype before = m_items.size();
            m_items.removeIf([&](const Item& listed) { return listed.bundlePath == bundle; });
            if (m_items.size() != before)
                emit itemsChanged();
        } else if (state.kind() == Job::State::Kind::failed) {
            setErrorMessage(trashFailure(name, state.message()));
        }
    });
    return job;
}

Job* RecordingLibrary::trashJob(const QString& bundle) const
{
    // Gives null for a bundle that has no move under way.
    return m_trashJobs.value(bundle);
}

} // namespace orlentis
