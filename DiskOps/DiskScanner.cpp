/*
 * Walks a folder tree and builds a size tree from it, along with the largest files and the folders
 * that couldn't be read. Folders near the root become tasks on a queue, and deeper ones are walked
 * recursively inside a single task. Results travel upwards: the last child to finish builds its
 * parent's node, until the root's node is stored. Tasks share the running totals and the lists of
 * findings, each group under its own mutex. These are sorted and handed over once the queue has
 * run.
 */
#include "DiskOps/DiskScanner.h"

#include "DiskOps/CleanupCategory.h"
#include "DirectoryReader.h"
#include "DiskOps/TaskQueue.h"
#include "OrlentisCore/FolderListing.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace orlentis {
namespace {

using RawEntry = DirectoryReader::RawEntry;

// Files keep only their bare names, and full paths are built later for the few that need one.
// Subdirectories need theirs at once to be opened.
struct Listing {
    std::vector<RawEntry> files;
    std::vector<std::string> subdirectories; // full paths
};

// Keeps the root from getting a double slash: "/" stays "/", while "/a" becomes "/a/".
std::string childPrefix(const std::string& path)
{
    return !path.empty() && path.back() == '/' ? path : path + '/';
}

DiskNode fileNode(const QString& path, qint64 size)
{
    DiskNode node;
    node.url = path;
    node.size = size;
    node.fileCount = 1;
    return node;
}

// A directory whose subdirectories are walked by tasks of their own; the last
// child to finish builds the node and hands it to the parent.
struct Pending {
    std::string path;
    int depth = 0;
    Pending* parent = nullptr;
    // Position in the parent's children. Each child writes only its own slot, so the vector needs
    // no lock as long as it isn't resized.
    size_t slot = 0;
    std::vector<RawEntry> files;
    std::vector<DiskNode> children;
    // Owns the children, so they and the pointers held by queued tasks stay valid until the root
    // goes out of scope.
    std::vector<std::unique_ptr<Pending>> pendingChildren;
    // Children not yet finished. It must hold the full count before the first child is queued, or
    // an early finisher could take the directory for complete.
    std::atomic<size_t> remaining {0};
};

class Walker {
public:
    Walker(const DiskScanner& scanner, const std::function<void(const ScanProgress&)>& report, const CancellationToken& token)
        : m_scanner(scanner)
        , m_report(report)
        , m_token(token)
        , m_queue(scanner.threads)
    {
    }

    DiskNode walkRoot(const std::string& path)
    {
        // Lives on this stack frame while the tasks hold pointers into it, so the queue has to be
        // run before returning.
        Pending root;
        root.path = path;
        m_queue.push([this, &root] { walk(root); });
        m_queue.run(); // rethrows the cancellation
        m_token.check();
        return std::move(m_root);
    }

    ScanProgress totals()
    {
        std::lock_guard lock(m_counterMutex);
        return m_totals;
    }

    QList<DiskNode> takeLarge()
    {
        // Moves the list out, so it yields the files once only, after the walk.
        std::lock_guard lock(m_foundMutex);
        std::sort(m_large.begin(), m_large.end(), DiskScanner::largerFirst);
        if (m_large.size() > m_scanner.maxLargeFiles)
            m_large.resize(std::max(0, m_scanner.maxLargeFiles));
        return std::move(m_large);
    }

    QStringList takeUnreadable()
    {
        std::lock_guard lock(m_foundMutex);
        std::sort(m_unreadable.begin(), m_unreadable.end());
        return std::move(m_unreadable);
    }

private:
    void walk(Pending& pending)
    {
        // With a parallelDepth of 2, the root (0) and its subfolders (1) are split into tasks, and
        // each folder at depth 2 is walked whole by one task.
        if (pending.depth >= m_scanner.parallelDepth) {
            complete(pending, walkSerially(pending.path));
            return;
        }
        m_token.check();
        std::optional<Listing> listing = readDirectory(pending.path);
        if (!listing) {
            complete(pending, recordUnreadable(pending.path));
            return;
        }
        pending.files = std::move(listing->files);
        const size_t count = listing->subdirectories.size();
        if (count == 0) {
            complete(pending, makeNode(pending.path, pending.files, {}, pending.depth == 0));
            return;
        }
        // Sized up front so that children can assign to their slots from different threads.
        pending.children.resize(count);
        pending.remaining.store(count, std::memory_order_relaxed);
        pending.pendingChildren.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            auto child = std::make_unique<Pending>();
            child->path = std::move(listing->subdirectories[i]);
            child->depth = pending.depth + 1;
            child->parent = &pending;
            child->slot = i;
            pending.pendingChildren.push_back(std::move(child));
        }
        // Children may finish (and finish this directory) before the loop
        // ends, so it reads only its own copy of the pointers.
        std::vector<Pending*> targets;
        targets.reserve(count);
        for (const auto& child : pending.pendingChildren)
            targets.push_back(child.get());
        for (Pending* target : targets)
            m_queue.push([this, target] { walk(*target); });
    }

    void complete(Pending& pending, DiskNode node)
    {
        Pending* parent = pending.parent;
        // Only the root has no parent, so its node is the result of the whole walk.
        if (!parent) {
            m_root = std::move(node);
            return;
        }
        parent->children[pending.slot] = std::move(node);
        // The release/acquire pair makes every child's node visible to the
        // thread that finishes the parent.
        if (parent->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::vector<DiskNode> children = std::move(parent->children);
            DiskNode built = makeNode(parent->path, parent->files, std::move(children), parent->depth == 0);
            // Swapping with an empty vector gives the memory back at once, where clear() would
            // keep the capacity. The Pending itself lives until the whole walk ends.
            std::vector<RawEntry>().swap(parent->files);
            // Climbs on through the ancestors for as long as this was the last open child at each
            // level.
            complete(*parent, std::move(built));
        }
    }

    // Goes depth first on the current thread, so the recursion is as deep as the folders are
    // nested. Cancellation is checked once per folder.
    DiskNode walkSerially(const std::string& path)
    {
        m_token.check();
        std::optional<Listing> listing = readDirectory(path);
        if (!listing)
            return recordUnreadable(path);
        std::vector<DiskNode> children;
        children.reserve(listing->subdirectories.size());
        for (const std::string& subdirectory : listing->subdirectories)
            children.push_back(walkSerially(subdirectory));
        return makeNode(path, listing->files, std::move(children), false);
    }

    std::optional<Listing> readDirectory(const std::string& path)
    {
        // The root may be reached through a link; nothing below it is.
        std::optional<std::vector<RawEntry>> entries = DirectoryReader::rawEntries(path, path == m_rootPath);
        if (!entries)
            return std::nullopt;
        const std::string prefix = childPrefix(path);
        Listing listing;
        qint64 bytes = 0;
        for (RawEntry& entry : *entries) {
            // Other volumes are never entered, nor is a file bound over an
            // entry counted: it is another place's.
            if (entry.isMountPoint)
                continue;
            if (entry.isDirectory) {
                std::string child = prefix + entry.name;
                // A skipped folder leaves no trace: it isn't opened, sized or listed in its
                // parent.
                if (m_scanner.skips && m_scanner.skips(QString::fromStdString(child)))
                    continue;
                listing.subdirectories.push_back(std::move(child));
                continue;
            }
            bytes += entry.size;
            if (entry.size >= m_scanner.largeFileThreshold) {
                const std::string file = prefix + entry.name;
                if (isTextName(file)) {
                    DiskNode node = fileNode(QString::fromStdString(file), entry.size);
                    // The identity is taken at listing time, so a later step can tell whether the
                    // file is still the same one.
                    node.identity = EntryIdentity::of(node.url);
                    recordLarge(std::move(node));
                } else
                    m_leftOut.fetch_add(1, std::memory_order_relaxed);
            }
            listing.files.push_back(std::move(entry));
        }
        // Counts folders that were actually listed; unreadable ones go to their own list instead.
        m_directories.fetch_add(1, std::memory_order_relaxed);
        add(static_cast<qint64>(listing.files.size()), bytes);
        return listing;
    }

    // The folder keeps its place in the tree, flagged as unreadable, so that the gap is visible
    // there.
    DiskNode recordUnreadable(const std::string& path)
    {
        DiskNode node;
        node.url = QString::fromStdString(path);
        node.isDirectory = true;
        node.isReadable = false;
        {
            std::lock_guard lock(m_foundMutex);
            m_unreadable.append(node.url);
        }
        return node;
    }

    void recordLarge(DiskNode node)
    {
        std::lock_guard lock(m_foundMutex);
        m_large.append(std::move(node));
        // Cut at twice the limit: short, and no file is lost that could
        // still be among the largest.
        if (m_large.size() > 2 * static_cast<qsizetype>(std::max(0, m_scanner.maxLargeFiles))) {
            std::sort(m_large.begin(), m_large.end(), DiskScanner::largerFirst);
            m_large.resize(std::max(0, m_scanner.maxLargeFiles));
        }
    }

    void add(qint64 files, qint64 bytes)
    {
        ScanProgress report;
        {
            std::lock_guard lock(m_counterMutex);
            m_totals.files += files;
            m_totals.bytes += bytes;
            // Reports go out after at least 2000 further files, not for each folder. Adding 1500
            // and then 700 files gives one report, at 2200.
            if (m_totals.files - m_reportedFiles < 2000)
                return;
            m_reportedFiles = m_totals.files;
            report = m_totals;
        }
        // Called on the walking thread with the lock released, so a slow callback doesn't hold up
        // the counters. Reports from two threads may overlap or arrive out of order.
        if (m_report)
            m_report(report);
    }

    // Sums sizes and file counts over everything first, so the totals stay complete however many
    // children are kept afterwards.
    DiskNode makeNode(const std::string& path, const std::vector<RawEntry>& files, std::vector<DiskNode> children, bool isRoot)
    {
        DiskNode node;
        node.url = QString::fromStdString(path);
        node.isDirectory = true;
        for (const RawEntry& file : files)
            node.size += file.size;
        node.fileCount = static_cast<qint64>(files.size());
        for (const DiskNode& child : children) {
            node.size += child.size;
            node.fileCount += child.fileCount;
        }
        // The root is always broken down. A smaller folder below the threshold becomes a single
        // total, which keeps the tree small.
        if (isRoot || node.size >= m_scanner.detailThreshold) {
            QList<DiskNode> kept;
            kept.reserve(static_cast<qsizetype>(children.size() + files.size()));
            for (DiskNode& child : children)
                kept.append(std::move(child));
            const std::string prefix = childPrefix(path);
            qint64 unnamedSize = 0;
            qint64 unnamedCount = 0;
            for (const RawEntry& file : files) {
                // A path that is not text goes among the others: its QString would name another file.
                if (isTextName(prefix + file.name)) {
                    kept.append(fileNode(QString::fromStdString(prefix + file.name), file.size));
                } else {
                    unnamedSize += file.size;
                    ++unnamedCount;
                }
            }
            std::sort(kept.begin(), kept.end(), DiskScanner::largerFirst);
            const qsizetype limit = std::max(0, m_scanner.maxChildren);
            // With a limit of 2 and sizes 50, 30, 20 and 10, the first two are kept, otherSize
            // becomes 30 and otherCount 2. A folder counts as one here, however many files it
            // holds.
            for (qsizetype i = limit; i < kept.size(); ++i) {
                node.otherSize += kept.at(i).size;
                ++node.otherCount;
            }
            if (kept.size() > limit)
                kept.resize(limit);
            node.otherSize += unnamedSize;
            node.otherCount += unnamedCount;
            node.children = std::move(kept);
        } else {
            // No children are kept, so the whole size counts as "other" and each direct entry adds
            // one.
            node.otherSize = node.size;
            node.otherCount = static_cast<qint64>(files.size() + children.size());
        }
        return node;
    }

public:
    // Must be set before the walk starts, since it decides which folder may be opened through a
    // link.
    std::string m_rootPath;
    std::atomic<qint64> m_directories {0};
    std::atomic<qint64> m_leftOut {0};

private:
    // This and the callback are references, so both must outlive the walker.
    const DiskScanner& m_scanner;
    const std::function<void(const ScanProgress&)>& m_report;
    CancellationToken m_token;
    TaskQueue m_queue;
    DiskNode m_root;

    // Guards the two lists below it.
    std::mutex m_foundMutex;
    QList<DiskNode> m_large;
    QStringList m_unreadable;

    // Guards the totals and the count last reported, which have to change together.
    std::mutex m_counterMutex;
    ScanProgress m_totals;
    qint64 m_reportedFiles = 0;
};

// Composing first makes an accented letter equal to the same letter written with a combining mark.
// Code points differ in order from UTF-16 units: U+1F600 sorts after U+FF01 here, but its
// surrogates would sort before it.
std::vector<char32_t> composedCodePoints(const QString& name)
{
    const QList<uint> ucs4 = name.normalized(QString::NormalizationForm_C).toUcs4();
    return std::vector<char32_t>(ucs4.begin(), ucs4.end());
}

} // namespace

bool DiskNode::operator==(const DiskNode& other) const
{
    if (url != other.url || isDirectory != other.isDirectory || isReadable != other.isReadable || size != other.size
        || fileCount != other.fileCount || otherSize != other.otherSize || otherCount != other.otherCount
        || identity != other.identity || beingRecorded != other.beingRecorded || children.size() != other.children.size())
        return false;
    // Compares the subtrees recursively. The equal child counts tested above keep this from
    // running past the end of the other list.
    return std::equal(children.begin(), children.end(), other.children.begin());
}

QString DiskNode::name() const
{
    // Empty sections are skipped, so "/a/b/" still gives "b", and "/" gives an empty name.
    return url.section('/', -1, -1, QString::SectionSkipEmpty);
}

const DiskNode* DiskNode::descendant(const QString& path) const
{
    const QString target = CleanupCategory::standardized(path);
    if (CleanupCategory::standardized(url) == target)
        return this;
    for (const DiskNode& child : children) {
        const QString childPath = CleanupCategory::standardized(child.url);
        // The added slash keeps "/a/bc" from being looked for under "/a/b". A path that was folded
        // into the "other" totals has no node, so the search ends in a null pointer.
        if (childPath == target || target.startsWith(childPath + '/'))
            return child.descendant(target);
    }
    return nullptr;
}

bool DiskScanner::largerFirst(const DiskNode& a, const DiskNode& b)
{
    // Equal sizes fall back to the name, so the order doesn't depend on which thread finished
    // first.
    if (a.size != b.size)
        return a.size > b.size;
    return composedCodePoints(a.name()) < composedCodePoints(b.name());
}

DiskScanner::DiskScanner(qint64 detailThreshold, int maxChildren, qint64 largeFileThreshold, int maxLargeFiles, int parallelDepth)
    : detailThreshold(detailThreshold)
    , maxChildren(maxChildren)
    , largeFileThreshold(largeFileThreshold)
    , maxLargeFiles(maxLargeFiles)
    , parallelDepth(parallelDepth)
{
}

DiskScan DiskScanner::scan(const QString& folder, const std::function<void(const ScanProgress&)>& progress,
    const CancellationToken& cancellation) const
{
    Walker walker(*this, progress, cancellation);
    walker.m_rootPath = CleanupCategory::standardized(folder).toStdString();
    DiskScan result;
    result.root = walker.walkRoot(walker.m_rootPath);
    // Sends the final totals in any case, because the last files may be too few to trigger a
    // report.
    if (progress)
        progress(walker.totals());
    result.largestFiles = walker.takeLarge();
    // A recording's track grows past any size while it is made: shown for
    // what it takes, but nobody's to choose.
    for (DiskNode& file : result.largestFiles) {
        // Asked only for the files that made the final list, and after the walk, so the answer is
        // as recent as possible. A file whose state can't be determined is flagged as well.
        const std::optional<RemovalCheck::Refusal> refusal = RemovalCheck::refusal(file.url, RemovalCheck::Action::move);
        file.beingRecorded = refusal
            && (refusal->kind == RemovalCheck::Refusal::Kind::writing || refusal->kind == RemovalCheck::Refusal::Kind::unknown);
    }
    result.unreadable = walker.takeUnreadable();
    result.directories = walker.m_directories.load();
    result.leftOut = walker.m_leftOut.load();
    return result;
}

} // namespace orlentis
