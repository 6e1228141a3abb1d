/*
 * Sizes up what a cleanup category offers and later removes the items chosen from it. Measuring
 * lists the category's folders, filters the entries and records for each item its size and its
 * identity at that moment. Removing takes those items back, tests each one again against the
 * category and its recorded identity, and then deletes it or moves it to the Trash. The identity
 * ties the two halves together: an item without one, or whose identity no longer matches, is
 * reported as changed and left in place. The path tests at the end tell a user's own files from
 * hidden ones and from the Library folder.
 */
#include "DiskOps/Cleanup.h"

#include "DirectoryReader.h"
#include "OrlentisCore/FolderListing.h"
#include "DiskUsage.h"
#include "DiskOps/TaskQueue.h"
#include "OrlentisCore/TreeRemoval.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/MountPoint.h"
#include "OrlentisCore/Trash.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace orlentis {

CleanupItem::CleanupItem(const QString& url, qint64 size)
    : url(CleanupCategory::standardized(url))
    , size(size)
{
}

qint64 CleanupFinding::size() const
{
    qint64 total = 0;
    for (const CleanupItem& item : items)
        total += item.size;
    return total;
}

// Folds another result into this one: byte counts add up and the lists are appended in order, so a
// path present in both appears twice.
CleanupResult& CleanupResult::operator+=(const CleanupResult& other)
{
    deleted += other.deleted;
    trashed += other.trashed;
    failures += other.failures;
    removed += other.removed;
    changed += other.changed;
    return *this;
}

CleanupResult CleanupResult::operator+(const CleanupResult& other) const
{
    CleanupResult sum = *this;
    sum += other;
    return sum;
}

// Carries what was done before the stop, so the catcher can still report the items already gone.
CleanupCancelled::CleanupCancelled(CleanupResult partial)
    : m_partial(std::move(partial))
{
}

QString Cleanup::pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot marks a hidden name and a trailing dot has nothing after it, so ".deb" and
    // "setup." both give an empty extension. "Tool.AppImage" gives "appimage", and "a.tar.gz"
    // gives just "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

// Swaps the "files" folder for its sibling "info" and adds the suffix: "/t/files/a.txt" becomes
// "/t/info/a.txt.trashinfo". The path must lie directly in "files", because exactly two components
// are taken off the end.
QString Cleanup::trashInfoPath(const QString& trashedPath)
{
    const qsizetype slash = trashedPath.lastIndexOf('/');
    const QString files = trashedPath.left(slash);
    const QString trash = files.left(files.lastIndexOf('/'));
    return trash + QStringLiteral("/info/") + trashedPath.mid(slash + 1) + QStringLiteral(".trashinfo");
}

namespace {

// What an item is now: its entry and, in the Trash, its record (see
// CleanupItem::Identity); absent when the item is not there.
std::optional<CleanupItem::Identity> identityOf(const QString& path, bool trash)
{
    const std::optional<EntryIdentity> entry = EntryIdentity::of(path);
    if (!entry)
        return std::nullopt;
    // The record starts out absent and stays so outside the Trash or when it can't be opened. An
    // absent record and an empty one therefore count as different identities.
    CleanupItem::Identity identity {*entry, std::nullopt};
    QFile record(Cleanup::trashInfoPath(path));
    if (trash && record.open(QIODevice::ReadOnly))
        identity.record = record.readAll();
    return identity;
}

} // namespace

// Works in three stages: candidates are collected on the calling thread, sized in parallel, then
// gathered into items, largest first. Cancellation is checked between the stages and handed to the
// sizing itself.
CleanupFinding Cleanup::measure(const CleanupCategory& category, const CancellationToken& cancellation)
{
    CleanupFinding finding;
    finding.category = category;
    QStringList candidates;
    const bool trash = category.layout == CleanupCategory::Layout::trash;
    for (const QString& categoryFolder : category.folders) {
        // Trashed entries sit in "files", while their records sit beside it in "info" and are
        // reached through each entry.
        const QString folder = trash ? categoryFolder + QStringLiteral("/files") : categoryFolder;
        const std::string local = folder.toStdString();
        struct stat info { };
        if (::stat(local.c_str(), &info) != 0)
            continue; // nothing there: nothing to clean
        // The folder exists at this point, so a failed listing is reported as unreadable and not
        // passed over like a missing one.
        const std::optional<std::vector<DirectoryReader::RawEntry>> entries = DirectoryReader::rawEntries(local);
        if (!entries) {
            finding.unreadable.append(folder);
            continue;
        }
        for (const DirectoryReader::RawEntry& entry : *entries) {
            const QString name = QString::fromStdString(entry.name);
            if (category.excluded.contains(name))
                continue;
            // An empty set of extensions means no filter. Otherwise the set must hold lower-case
            // names without the dot, since that is what pathExtension returns.
            if (!category.fileExtensions.isEmpty() && !category.fileExtensions.contains(pathExtension(name)))
                continue;
            // A name that can't be expressed as text has no path to offer, so it is just counted.
            const std::optional<QString> path = textPath(folder, entry.name);
            if (!path) {
                ++finding.leftOut;
                continue;
            }
            if (entry.isMountPoint) {
                finding.mounts.append(*path);
                continue;
            }
            // A recording still being made, for one: it is nobody's to clean.
            // One of which that cannot be told is offered, and its clean-up
            // says why it stays.
            const std::optional<RemovalCheck::Refusal> refusal = RemovalCheck::refusal(*path, RemovalCheck::Action::remove);
            if (refusal && refusal->kind == RemovalCheck::Refusal::Kind::writing)
                continue;
            candidates.append(*path);
        }
    }
    cancellation.check();

    // One item may be a large tree; all of them are sized side by side.
    const size_t count = static_cast<size_t>(candidates.size());
    std::vector<qint64> sizes(count, 0);
    std::vector<QStringList> mounts(count);
    std::vector<std::optional<CleanupItem::Identity>> identities(count);
    TaskQueue::parallelFor(sizes.size(), [&](size_t i) {
        // Each index is written by one task only; join publishes them.
        const QString& candidate = candidates.at(static_cast<qsizetype>(i));
        // The identity is taken before the sizing, which may be slow. A change made while the tree
        // is being sized then shows up as a mismatch in remove().
        identities[i] = identityOf(candidate, trash);
        sizes[i] = DiskUsage::allocatedSize(candidate, &cancellation, &mounts[i]);
        if (trash)
            sizes[i] += DiskUsage::allocatedSize(trashInfoPath(candidate), &cancellation);
    });
    cancellation.check();

    finding.items.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const size_t at = static_cast<size_t>(i);
        CleanupItem item(candidates.at(i), sizes[at]);
        item.identity = identities[at];
        // Gone before it could be looked at: nothing to offer.
        if (item.identity)
            finding.items.append(item);
        // Mounts found inside a candidate are reported even when the candidate itself is dropped
        // for having no identity.
        finding.mounts += mounts[at];
    }
    finding.mounts.sort();
    // The stable sort keeps items of equal size in the order they were listed.
    std::stable_sort(finding.items.begin(), finding.items.end(),
        [](const CleanupItem& a, const CleanupItem& b) { return a.size > b.size; });
    return finding;
}

// Handles the items one by one, and each one handled ends up in exactly one of removed, changed or
// failures. A failure doesn't stop the rest.
CleanupResult Cleanup::remove(const QList<CleanupItem>& items, const CleanupCategory& category,
    const std::function<void(double)>& progress, const CancellationToken& cancellation)
{
    const bool trash = category.layout == CleanupCategory::Layout::trash;
    // Must be built the same way as the folders in measure(), or items from the Trash would be
    // turned down as foreign.
    QSet<QString> folders;
    for (const QString& folder : category.folders)
        folders.insert(trash ? folder + QStringLiteral("/files") : folder);
    CleanupResult result;
    const qsizetype count = items.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Tested between items only, so an item already begun is finished and counted before the
        // exception leaves with the partial result.
        if (cancellation.isCancelled())
            throw CleanupCancelled(result);
        const CleanupItem& item = items.at(i);
        const QString path = CleanupCategory::standardized(item.url);
        const qsizetype slash = path.lastIndexOf('/');
        const QString parent = slash > 0 ? path.left(slash) : QStringLiteral("/");
        const QString name = path.mid(slash + 1);
        // A refusal of kind "changed" isn't a failure: it falls through to the branch that lists
        // the item as changed.
        const std::optional<RemovalCheck::Refusal> refusal = RemovalCheck::refusal(path,
            category.removal == CleanupCategory::Removal::trash ? RemovalCheck::Action::move : RemovalCheck::Action::remove,
            item.identity ? std::optional(item.identity->entry) : std::nullopt);

        // Only direct children of a category folder pass. With "/h/.cache" as the folder,
        // "/h/.cache/a" is accepted, but "/h/.cache/a/b" has the parent "/h/.cache/a" and is
        // turned down. This test comes first, so its message wins over any refusal.
        if (slash < 0 || !folders.contains(parent) || category.excluded.contains(name) || name.isEmpty()
            || name == "." || name == "..") {
            result.failures.append({item.url, QStringLiteral("Not in %1.").arg(category.title)});
        } else if (refusal && refusal->kind != RemovalCheck::Refusal::Kind::changed) {
            result.failures.append({item.url, refusal->kind == RemovalCheck::Refusal::Kind::mounted ? mountedText() : refusal->kind == RemovalCheck::Refusal::Kind::writing ? writingText()
                                                                                                                                                                            : refusal->message});
        } else if (refusal || !item.identity || identityOf(path, trash) != item.identity) {
            // Gone, replaced or written to since it was measured, or taken out
            // of the Trash (or another item under its name, one this clean-up
            // has just moved there): not what the user chose.
            result.changed.append(item.url);
        } else if (category.removal == CleanupCategory::Removal::trash) {
            try {
                Trash::moveToTrash(path);
                // Bytes moved to the Trash are counted apart from deleted ones, because the move
                // alone frees no space.
                result.trashed += item.size;
                result.removed.append(item.url);
            } catch (const FileError& error) {
                result.failures.append({item.url, error.message()});
            }
        } else {
            int error = TreeRemoval::removeEntry(parent, name);
            if (error == 0 && trash) {
                // The entry's record goes with it; one already gone is fine.
                const QString info = trashInfoPath(path);
                // Splits the record's path at its last slash into folder and name, the two
                // arguments removeEntry takes.
                const int infoError = TreeRemoval::removeEntry(info.section('/', 0, -2), info.section('/', -1));
                if (infoError != ENOENT)
                    error = infoError;
            }
            if (error == 0) {
                result.deleted += item.size;
                result.removed.append(item.url);
            } else {
                // Part of a tree may be gone: count what was freed.
                const qint64 left = DiskUsage::allocatedSize(path);
                // If 100 MB were measured and 30 MB remain, 70 MB count as deleted. The floor of
                // zero covers a tree that has grown since it was measured.
                result.deleted += std::max<qint64>(0, item.size - left);
                result.failures.append({item.url, error == EXDEV ? mountedText() : error == EBUSY ? writingText()
                                                                                                  : FileError::fromErrno(QStringLiteral("Couldn't remove"), error).message()});
            }
        }
        // Failed and changed items advance the progress too, so four items report 0.25, 0.5, 0.75
        // and 1.0 whatever their outcome.
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    return result;
}

QString Cleanup::mountedText()
{
    return QStringLiteral("Something is mounted there; it was left alone.");
}

QString Cleanup::writingText()
{
    return QStringLiteral("A program is still writing into it; that was left alone.");
}

namespace {

// Returns the home path without a trailing slash, so callers can append one themselves. A home of
// "/" becomes an empty string, and the appended slash then still matches absolute paths.
QString homePrefix(const QString& home)
{
    QString h = CleanupCategory::standardized(home);
    if (h.endsWith('/'))
        h.chop(1);
    return h;
}

} // namespace

// Judges only the last component of the path: "/home/u/.config" is skipped, but
// "/home/u/.config/app" on its own is not. A walk has to ask at each level and not descend where
// the answer is true. The path is compared as given, without being standardized.
bool Cleanup::skipsForUserFiles(const QString& path, const QString& home)
{
    const QString h = homePrefix(home);
    if (path == h + "/Library")
        return true;
    if (!path.startsWith(h + '/'))
        return false;
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    return !parts.isEmpty() && parts.last().startsWith('.');
}

// Looks at the components below home, so a hidden folder anywhere on the way rules the file out,
// as in "/home/u/a/.git/x". "Library" counts only as the first component: "/home/u/docs/Library/x"
// is still a user file. Home itself is not one.
bool Cleanup::isUserFile(const QString& path, const QString& home)
{
    const QString h = homePrefix(home);
    const QString p = CleanupCategory::standardized(path);
    if (!p.startsWith(h + '/'))
        return false;
    const QStringList parts = p.mid(h.size() + 1).split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() == "Library")
        return false;
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) { return part.startsWith('.'); });
}

} // namespace orlentis
