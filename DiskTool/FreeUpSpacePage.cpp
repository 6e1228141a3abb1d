/*
 * Turns the model's state into the texts and the yes-or-no answers that the page's widgets need,
 * and passes requests to scan or clean up back to the model. Almost nothing is stored, so a caller
 * has to ask again after the model has signalled a change. A clean-up takes two steps:
 * requestCleanUp() raises the confirming flag, and confirmCleanUp() lowers it and starts the work,
 * while dismissConfirmation() only lowers it. The functions that describe a finished clean-up are
 * static and work from the result alone.
 */
#include "FreeUpSpacePage.h"

#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/NumberText.h"

#include <QFileInfo>

namespace orlentis {

FreeUpSpacePage::FreeUpSpacePage(JobEngine& engine, FreeUpSpaceModel& model, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_model(model)
{
}

bool FreeUpSpacePage::showsResults() const
{
    // Running work counts as results too, so the layout can switch as soon as a scan starts,
    // before the first finding is there. A list of large files that is present but empty also
    // keeps the results up.
    return !m_model.findings().isEmpty() || m_model.largeFiles().has_value() || m_model.isMeasuring()
        || m_model.largeProgress().has_value();
}

bool FreeUpSpacePage::isRowEmpty(const CleanupCategory& category) const
{
    const auto it = m_model.findings().constFind(category.id);
    // Not measured yet and measured with nothing found both count as empty; sizeText() is where
    // the two differ.
    return it == m_model.findings().constEnd() || it->items.isEmpty();
}

bool FreeUpSpacePage::isChecked(const CleanupCategory& category) const
{
    // Being in the selection is not enough: without items the box shows unticked, while the
    // selection itself is left as it is.
    return m_model.selected().contains(category.id) && !isRowEmpty(category);
}

bool FreeUpSpacePage::isCheckEnabled(const CleanupCategory& category) const
{
    return !isRowEmpty(category) && !m_model.isCleaning();
}

QString FreeUpSpacePage::sizeText(const CleanupCategory& category) const
{
    const auto it = m_model.findings().constFind(category.id);
    if (it == m_model.findings().constEnd())
        return QStringLiteral("…");
    if (it->items.isEmpty())
        return QStringLiteral("None");
    return formatByteCount(it->size());
}

bool FreeUpSpacePage::needsAccessNote(const CleanupCategory& category) const
{
    const auto it = m_model.findings().constFind(category.id);
    // Any item found suppresses the note: 3 items and 1 unreadable folder give false, no items and
    // 1 unreadable folder give true.
    return it != m_model.findings().constEnd() && it->items.isEmpty() && !it->unreadable.isEmpty();
}

QStringList FreeUpSpacePage::existingFolders(const CleanupCategory& category)
{
    QStringList existing;
    for (const QString& folder : category.folders) {
        // Asks the disk at each call, so folders made or removed since the measure count as they
        // are now. A symbolic link whose target is missing counts as not existing.
        if (QFileInfo::exists(folder))
            existing.append(folder);
    }
    return existing;
}

bool FreeUpSpacePage::showsActivity() const
{
    return m_model.isMeasuring() || m_model.largeProgress().has_value();
}

QString FreeUpSpacePage::filesCheckedText() const
{
    if (!m_model.largeProgress())
        return {};
    return groupedWholeText(m_model.largeProgress()->files) + QStringLiteral(" files checked");
}

bool FreeUpSpacePage::isStopEnabled() const
{
    // Narrower than showsActivity(): while only the categories are still being measured, there is
    // no large-file scan to stop.
    return m_model.largeProgress().has_value();
}

bool FreeUpSpacePage::isScanAgainEnabled() const
{
    return !m_model.isCleaning();
}

QString FreeUpSpacePage::unreadableNoteText(qint64 count)
{
    if (count < 1)
        return {};
    // The ending and the pronoun both follow the count: 1 gives "1 folder" and "read it", 3 gives
    // "3 folders" and "read them".
    return QStringLiteral("%1 folder%2 couldn't be checked because you don't have permission to read %3.")
        .arg(wholeText(count), count == 1 ? QString() : QStringLiteral("s"),
            count == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QString FreeUpSpacePage::unreadableNoteText(const QStringList& folders)
{
    if (folders.isEmpty())
        return {};
    return unreadableNoteText(folders.size()) + QLatin1Char('\n') + folders.join(QLatin1Char('\n'));
}

QString FreeUpSpacePage::leftOutNoteText() const { return leftOutSentence(m_model.leftOutCount()); }

QString FreeUpSpacePage::mountsNoteText() const
{
    QStringList mounts;
    for (const CleanupFinding& finding : m_model.findings())
        mounts += finding.mounts;
    if (mounts.isEmpty())
        return {};
    // The findings come out of a hash in no fixed order; sorting keeps the lines from changing
    // places between two refreshes.
    mounts.sort();
    const qsizetype count = mounts.size();
    return QStringLiteral("%1 mounted folder%2 left alone:")
               .arg(wholeText(count), count == 1 ? QStringLiteral(" was") : QStringLiteral("s were"))
        + QLatin1Char('\n') + mounts.join(QLatin1Char('\n'));
}

QString FreeUpSpacePage::largeFilesHeader()
{
    return QStringLiteral("over ") + formatByteCount(FreeUpSpaceModel::largeFileThreshold)
        + QStringLiteral(" in your home folder");
}

bool FreeUpSpacePage::isFileCheckEnabled() const
{
    return !m_model.isCleaning();
}

qint64 FreeUpSpacePage::selectedTotal() const
{
    return m_model.bytesToDelete() + m_model.bytesToTrash();
}

QString FreeUpSpacePage::selectedText() const
{
    return QStringLiteral("Selected: ") + formatByteCount(selectedTotal());
}

bool FreeUpSpacePage::isCleanUpEnabled() const
{
    // A measure in progress blocks the clean-up, a large-file scan in progress does not. A total
    // of 0 bytes keeps the button disabled as well.
    return selectedTotal() > 0 && !m_model.isCleaning() && !m_model.isMeasuring();
}

QString FreeUpSpacePage::confirmationTitle() const
{
    // Only what is deleted frees space; what goes to the Trash still takes
    // it until the Trash is emptied, as the result afterwards says.
    const qint64 deleted = m_model.bytesToDelete();
    const qint64 trashed = m_model.bytesToTrash();
    // A total of 0 for both would end up here, but requestCleanUp() lets the question through only
    // when the total is above 0.
    if (trashed <= 0)
        return QStringLiteral("Free up ") + formatByteCount(deleted) + QStringLiteral("?");
    if (deleted <= 0)
        return QStringLiteral("Move ") + formatByteCount(trashed) + QStringLiteral(" to the Trash?");
    return QStringLiteral("Free up ") + formatByteCount(deleted) + QStringLiteral(" and move ") + formatByteCount(trashed)
        + QStringLiteral(" to the Trash?");
}

QString FreeUpSpacePage::confirmationText() const
{
    // The Trash is deleted for good as caches are, but it holds the user's
    // own files, not caches or app data: it gets a sentence of its own.
    qint64 trashBin = 0;
    for (const CleanupFinding& finding : m_model.selectedFindings()) {
        if (finding.category.layout == CleanupCategory::Layout::trash)
            trashBin += finding.size();
    }
    // The bytes to delete include the Trash's own. With 900 to delete, 300 of them in the Trash,
    // the first sentence says 600 and the second 300, so nothing is counted twice.
    const qint64 otherDeleted = m_model.bytesToDelete() - trashBin;
    QStringList sentences;
    if (otherDeleted > 0)
        sentences.append(formatByteCount(otherDeleted) + " of caches and app data will be deleted permanently.");
    if (trashBin > 0)
        sentences.append("The Trash will be emptied: " + formatByteCount(trashBin) + " will be deleted permanently.");
    if (m_model.bytesToTrash() > 0)
        sentences.append(formatByteCount(m_model.bytesToTrash()) + " of files will be moved to the Trash.");
    return sentences.join(' ');
}

QString FreeUpSpacePage::freedText(const CleanupResult& result)
{
    return QStringLiteral("Freed ") + formatByteCount(result.deleted);
}

QString FreeUpSpacePage::trashedText(const CleanupResult& result)
{
    if (result.trashed <= 0)
        return {};
    return formatByteCount(result.trashed) + " moved to the Trash. Empty the Trash to free that space too.";
}

QString FreeUpSpacePage::failuresTitle(const CleanupResult& result)
{
    const qsizetype count = result.failures.size();
    if (count == 0)
        return {};
    // Has no full stop, since it serves both as a button's text and as one part of summaryText()'s
    // comma list.
    return QStringLiteral("%1 item%2 couldn't be removed").arg(wholeText(count), count == 1 ? QString() : QStringLiteral("s"));
}

QString FreeUpSpacePage::changedText(const CleanupResult& result)
{
    const qsizetype count = result.changed.size();
    if (count == 0)
        return {};
    return QStringLiteral("%1 item%2 changed since the scan and %3 left")
        .arg(wholeText(count), count == 1 ? QString() : QStringLiteral("s"),
            count == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

QStringList FreeUpSpacePage::failureLines(const CleanupResult& result)
{
    QStringList lines;
    // Keeps only what follows the last slash: "/home/user/a.log" is listed as "a.log", then a
    // colon and the message.
    for (const CleanupResult::Failure& failure : result.failures)
        lines.append(failure.url.section('/', -1) + ": " + failure.message);
    return lines;
}

QString FreeUpSpacePage::summaryText(const CleanupResult& result)
{
    // The freed amount is there even when it is 0, so the line is never blank; the other parts
    // join only when they have something to say.
    QStringList parts {freedText(result)};
    if (result.trashed > 0)
        parts.append(formatByteCount(result.trashed) + " moved to the Trash");
    if (!result.changed.isEmpty())
        parts.append(changedText(result));
    if (!result.failures.isEmpty())
        parts.append(failuresTitle(result));
    return parts.join(", ");
}

void FreeUpSpacePage::scan()
{
    // The last clean-up's summary describes the disk before this scan.
    m_model.clearResult();
    // Ignored while a measure runs, whereas the next call replaces a running large-file scan: a
    // second scan() during the first restarts only the large files.
    m_model.refresh();
    m_model.findLargeFiles();
}

void FreeUpSpacePage::setConfirming(bool on)
{
    // An unchanged flag sends no signal. Closing the dialog after the flag has come down leads
    // back here through dismissConfirmation(), and ends at this line.
    if (m_confirming == on)
        return;
    m_confirming = on;
    emit confirmingChanged();
}

void FreeUpSpacePage::requestCleanUp()
{
    if (isCleanUpEnabled())
        setConfirming(true);
}

void FreeUpSpacePage::confirmCleanUp()
{
    // The first call lowers the flag, so a second one stops here: one confirmation starts at most
    // one clean-up.
    if (!m_confirming)
        return;
    setConfirming(false);
    m_model.cleanUp(m_engine);
}

void FreeUpSpacePage::dismissConfirmation()
{
    setConfirming(false);
}

} // namespace orlentis
