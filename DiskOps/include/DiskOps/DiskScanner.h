// Walks a whole folder tree as fast as the machine allows: a size tree of the
// folder, the largest files anywhere in it and the folders it could not read.
// Directories near the top are read in parallel; deeper subtrees are walked
// by one thread each. Only cancellation makes a scan fail.
#pragma once

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/RemovalCheck.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

namespace orlentis {

struct ScanProgress {
    qint64 files = 0;
    qint64 bytes = 0;
    bool operator==(const ScanProgress& other) const = default;
};

struct DiskNode {
    QString url; // absolute path
    bool isDirectory = false;
    bool isReadable = true; // false only for a directory that could not be read
    qint64 size = 0; // allocated bytes; for a directory its whole walked subtree
    qint64 fileCount = 0; // 1 for a file; non-directories below a directory
    QList<DiskNode> children; // kept children of a detailed directory, largest first
    qint64 otherSize = 0; // the entries not among the children
    qint64 otherCount = 0;
    // Of a large file: the file as the scan measured it, and whether it is
    // part of a recording still being made, or may be (RemovalCheck): such
    // a file is shown, never offered.
    std::optional<EntryIdentity> identity;
    bool beingRecorded = false;

    QString name() const;
    // The node at `path` in this tree, or nullptr (also for collapsed entries).
    const DiskNode* descendant(const QString& path) const;

    // Children included (written out: a defaulted one cannot see through the list).
    bool operator==(const DiskNode& other) const;
};

struct DiskScan {
    DiskNode root;
    QList<DiskNode> largestFiles; // largest first, each with its identity
    QStringList unreadable; // sorted by path
    // Large files whose paths are not text: measured, but not listed, since
    // no QString names them (it would name another file).
    qint64 leftOut = 0;
    qint64 directories = 0; // directories read, the root included
};

struct DiskScanner {
    DiskScanner(qint64 detailThreshold, int maxChildren, qint64 largeFileThreshold, int maxLargeFiles, int parallelDepth);

    // A directory (other than the root) at least this big keeps its children.
    qint64 detailThreshold;
    int maxChildren;
    // A file at least this big is a large file.
    qint64 largeFileThreshold;
    int maxLargeFiles;
    // Directories at depths below this get a task of their own (the root is 0).
    int parallelDepth;
    // True: do not enter the directory at this path. Called from many threads.
    std::function<bool(const QString&)> skips;
    // Threads taking part in a scan; < 1 means one per core.
    int threads = 0;

    // Walks `folder`. `progress` is called from the walking threads, at most
    // once per 2,000 files counted and once at the end. Throws
    // CancellationError when `cancellation` is cancelled; then no final report.
    DiskScan scan(const QString& folder, const std::function<void(const ScanProgress&)>& progress,
        const CancellationToken& cancellation = {}) const;

    // Larger first; equal sizes by name (code points of the composed form).
    static bool largerFirst(const DiskNode& a, const DiskNode& b);
};

} // namespace orlentis
