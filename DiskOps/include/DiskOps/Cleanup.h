// Measuring and removing the items of a cleanup category, and the filters that
// keep the large-file scan to the user's own documents.
#pragma once

#include "DiskOps/CleanupCategory.h"
#include "OrlentisCore/Cancellation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orlentis {

struct CleanupItem {
    CleanupItem() = default;
    // Stores `url` standardized.
    CleanupItem(const QString& url, qint64 size);

    QString url;
    qint64 size = 0; // bytes allocated on disk

    bool operator==(const CleanupItem& other) const = default;
};

struct CleanupFinding {
    CleanupCategory category;
    QList<CleanupItem> items; // largest first
    QStringList unreadable; // folders that exist but could not be listed
    // Items whose names are not text: neither measured nor offered, since
    // no QString names them (it would name another file).
    qint64 leftOut = 0;

    qint64 size() const;
    bool operator==(const CleanupFinding& other) const = default;
};

struct CleanupResult {
    struct Failure {
        QString url;
        QString message;
        bool operator==(const Failure& other) const = default;
    };

    qint64 deleted = 0;
    qint64 trashed = 0;
    QList<Failure> failures;
    // The items that are really gone (deleted or in the Trash), in order.
    QStringList removed;

    CleanupResult operator+(const CleanupResult& other) const;
    CleanupResult& operator+=(const CleanupResult& other);
    bool operator==(const CleanupResult& other) const = default;
};

// A removal stopped by cancellation; carries what was done before it stopped,
// so that removed items are still accounted for.
class CleanupCancelled : public CancellationError {
public:
    explicit CleanupCancelled(CleanupResult partial);
    const CleanupResult& partial() const { return m_partial; }

private:
    CleanupResult m_partial;
};

class Cleanup {
public:
    // Lists and sizes the category's items. Missing folders are skipped,
    // folders that cannot be listed are reported as unreadable. Throws only
    // CancellationError.
    static CleanupFinding measure(const CleanupCategory& category, const CancellationToken& cancellation = {});

    // Deletes or trashes `items`, refusing any that does not lie directly in
    // one of the category's folders or is excluded. `progress` gets (i+1)/n
    // after each item, on the calling thread. Throws only CleanupCancelled,
    // which holds the work done before the cancellation.
    static CleanupResult remove(const QList<CleanupItem>& items, const CleanupCategory& category,
        const std::function<void(double)>& progress, const CancellationToken& cancellation = {});

    // True for directories the large-file scan should not enter:
    // <home>/Library-like system areas and hidden entries under the home folder.
    static bool skipsForUserFiles(const QString& path, const QString& home);
    // True for a file inside the home folder that is the user's own document.
    static bool isUserFile(const QString& path, const QString& home);

    // Where the freedesktop Trash keeps the record of `<trash>/files/<name>`:
    // `<trash>/info/<name>.trashinfo`.
    static QString trashInfoPath(const QString& trashedPath);

    // The lower-cased extension as the category filter compares it ("" for
    // names without one, and for names like ".profile").
    static QString pathExtension(const QString& name);
};

} // namespace orlentis
