// The kinds of things the free-up-space tool offers to remove: each names the
// folders whose direct entries (or Trash entries) are its items, which entries qualify, which are
// never touched and whether removal deletes or moves to the Trash.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orlentis {

struct CleanupCategory {
    enum class Removal { delete_,
        trash };
    // How a folder holds the items: as its direct entries, or as a
    // freedesktop Trash, whose items are the entries of its "files" folder,
    // each with its "info/<name>.trashinfo".
    enum class Layout { entries,
        trash };

    // Where the standard categories look, besides the home folder.
    struct Places {
        QString cacheHome; // $XDG_CACHE_HOME or ~/.cache
        QString dataHome; // $XDG_DATA_HOME or ~/.local/share
        QString downloads; // the user's Downloads folder
        // The folders this application keeps its own state in (its cache,
        // the instance folder with its holds and socket): whatever entry of a
        // category's folder holds one is never listed nor removed.
        QStringList ownFolders;

        // The folders below `home` that the XDG variables name by default.
        static Places defaults(const QString& home);
        // As the running process sees them: XDG variables when set to absolute
        // paths, the application's own folders where it keeps them.
        static Places current(const QString& home);
    };

    CleanupCategory() = default;
    // Folders are stored standardized (cleaned lexically, no trailing "/"), in order.
    CleanupCategory(QString id, QString title, QString detail, QString symbol, const QStringList& folders,
        QSet<QString> fileExtensions, QSet<QString> excluded, Removal removal, bool selectedByDefault);

    QString id;
    QString title;
    QString detail;
    QString symbol;
    QStringList folders;
    QSet<QString> fileExtensions; // lower case, no dot; empty = every entry
    QSet<QString> excluded; // entry names never listed nor removed
    Removal removal = Removal::delete_;
    bool selectedByDefault = false;
    Layout layout = Layout::entries;

    bool operator==(const CleanupCategory& other) const = default;

    // The standard table for `home`, in the order the page shows it.
    static QList<CleanupCategory> standard(const QString& home);
    static QList<CleanupCategory> standard(const QString& home, const Places& places);

    // How paths are compared throughout the tool: cleaned, absolute as given.
    static QString standardized(const QString& path);
};

size_t qHash(const CleanupCategory& category, size_t seed = 0);

} // namespace orlentis
