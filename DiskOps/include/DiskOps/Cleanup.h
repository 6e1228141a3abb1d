// Measuring and removing the items of a cleanup category, and the filters that
// keep the large-file scan to the user's own documents.
#pragma once

#include "DiskOps/CleanupCategory.h"
#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/RemovalCheck.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlentis {

struct CleanupItem {
    CleanupItem() = default;
    // Stores `url` standardized.
    CleanupItem(const QString& url, qint64 size);

    QString url;
    qint64 size = 0; // bytes allocated on disk
    // The item as it was measured: its entry (device, inode, size, time of
    // change) and, in the Trash, its record (the .trashinfo's bytes, absent
    // when it had none). Only that entry goes; whatever has taken its name
    // since, been written to, or changed its record, is another item.
    struct Identity {
        EntryIdentity entry;
        std::optional<QByteArray> record;
        bool operator==(const Identity& other) const = default;
    };
    std::optional<Identity> identity;

    bool operator==(const CleanupItem& other) const = default;
};

struct CleanupFinding {
    CleanupCategory category;
    QList<CleanupItem> items; // largest first
    QStringList unreadable; // folders that exist but could not be listed
    // Items whose names are not text: neither measured nor offered, since
    // no QString names them (it would name another file).
    qint64 leftOut = 0;
    // Folders where something is mounted (another disk, or a bind mount of
    // this one), items or inside one: neither measured nor entered, and
    // left alone. Sorted.
    QStringList mounts;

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
    // Items left because they changed since they were measured (gone,
    // written to, another entry under the name, or taken out of the Trash):
    // neither removed nor failed.
    QStringList changed;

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
    // Lists and sizes the category's items, each with its identity. Missing
    // folders are skipped, folders that cannot be listed are reported as
    // unreadable, mounts (folders or files) are listed apart, and anything
    // of a recording still being made (RemovalCheck) is no item. Throws only
    // CancellationError.
    static CleanupFinding measure(const CleanupCategory& category, const CancellationToken& cancellation = {});

    // Deletes or trashes `items`, refusing any that does not lie directly in
    // one of the category's folders or is excluded, and any RemovalCheck
    // refuses (a recording still being made, or one that cannot be told, a
    // mount). An item goes only while it is the one measured (its
    // identity); else it is left and counted as changed, and so is one
    // without an identity. The sizes counted are what was measured of the
    // items that went. `progress` gets (i+1)/n
    // after each item, on the calling thread. Throws only CleanupCancelled,
    // which holds the work done before the cancellation.
    static CleanupResult remove(const QList<CleanupItem>& items, const CleanupCategory& category,
        const std::function<void(double)>& progress, const CancellationToken& cancellation = {});

    // True for directories the large-file scan should not enter:
    // <home>/Library-like system areas and hidden entries under the home folder.
    static bool skipsForUserFiles(const QString& path, const QString& home);
    // True for a file inside the home folder that is the user's own document.
    static bool isUserFile(const QString& path, const QString& home);

    // Why an item where something is mounted stays.
    static QString mountedText();
    // Why an item a process still writes into (or a folder in it) stays.
    static QString writingText();

    // Where the freedesktop Trash keeps the record of `<trash>/files/<name>`:
    // `<trash>/info/<name>.trashinfo`.
    static QString trashInfoPath(const QString& trashedPath);

    // The lower-cased extension as the category filter compares it ("" for
    // names without one, and for names like ".profile").
    static QString pathExtension(const QString& name);
};

} // namespace orlentis
