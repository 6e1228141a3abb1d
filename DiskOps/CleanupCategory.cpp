/*
 * Defines the standard cleanup categories and the folders each one covers. The base folders come
 * from the environment and the platform's settings, with fixed places under home as fallback, and
 * the category list is built from them. The program's own folders are turned into names that the
 * cache category excludes. Folder paths are standardized on construction, because other code
 * compares them as plain strings.
 */
#include "DiskOps/CleanupCategory.h"

#include "OrlentisCore/InstanceFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace orlentis {
namespace {

// An unset variable reads as an empty string, which isn't absolute, so it takes the fallback as
// well.
QString xdgFolder(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // The base-directory rules ignore relative values.
    return QDir::isAbsolutePath(value) ? value : fallback;
}

// The names of the entries of `folder` that hold one of `own`.
QSet<QString> ownEntries(const QString& folder, const QStringList& own)
{
    QSet<QString> names;
    const QDir base(CleanupCategory::standardized(folder));
    for (const QString& path : own) {
        if (path.isEmpty())
            continue;
        // With the folder "/h/.cache", the path "/h/.cache/a/b" becomes "a/b" and yields "a", the
        // direct entry that has to be kept. "/h/x" becomes "../x" and is passed over, as is the
        // folder itself, which becomes ".".
        const QString relative = base.relativeFilePath(CleanupCategory::standardized(path));
        if (relative != "." && relative != ".." && !relative.startsWith("../") && !QDir::isAbsolutePath(relative))
            names.insert(relative.section('/', 0, 0));
    }
    return names;
}

} // namespace

// Uses nothing but the given home, so the result doesn't depend on the environment. No own folders
// are set here.
CleanupCategory::Places CleanupCategory::Places::defaults(const QString& home)
{
    return Places {home + "/.cache", home + "/.local/share", home + "/Downloads", {}};
}

CleanupCategory::Places CleanupCategory::Places::current(const QString& home)
{
    Places places = defaults(home);
    places.cacheHome = xdgFolder("XDG_CACHE_HOME", places.cacheHome);
    places.dataHome = xdgFolder("XDG_DATA_HOME", places.dataHome);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // If the download location were home itself, the installer category would offer packages lying
    // directly in home. The default "Downloads" folder stays in use then.
    if (QDir::isAbsolutePath(downloads) && standardized(downloads) != standardized(home))
        places.downloads = downloads;
    places.ownFolders = QStringList {QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                            InstanceFolder::path()}
        + InstanceFolder::formerHoldPlaces();
    return places;
}

CleanupCategory::CleanupCategory(QString id, QString title, QString detail, QString symbol, const QStringList& folders,
    QSet<QString> fileExtensions, QSet<QString> excluded, Removal removal, bool selectedByDefault)
    : id(std::move(id))
    , title(std::move(title))
    , detail(std::move(detail))
    , symbol(std::move(symbol))
    , fileExtensions(std::move(fileExtensions))
    , excluded(std::move(excluded))
    , removal(removal)
    , selectedByDefault(selectedByDefault)
{
    // The parameter hides the member of the same name, hence "this". Cleanup::remove looks up an
    // item's parent in these strings, so they need the same form as a standardized item path.
    for (const QString& folder : folders)
        this->folders.append(standardized(folder));
}

QString CleanupCategory::standardized(const QString& path)
{
    // Works on the text alone: "/a/./b/../c/" becomes "/a/c". Symbolic links are not resolved, so
    // two routes to one folder stay two different strings.
    return QDir::cleanPath(path);
}

QList<CleanupCategory> CleanupCategory::standard(const QString& home)
{
    return standard(home, Places::current(home));
}

QList<CleanupCategory> CleanupCategory::standard(const QString& home, const Places& places)
{
    const QString h = standardized(home) + '/';
    const QString data = standardized(places.dataHome) + '/';
    // Computed from the same cache folder that the category below cleans, so the excluded names
    // are direct entries of it.
    const QSet<QString> ownCache = ownEntries(places.cacheHome, places.ownFolders);
    using R = Removal;
    // The Trash's items are what it holds when measured, so that what a
    // clean-up moves there itself stays.
    CleanupCategory trash("trash", "Trash", "Empties the Trash. This can't be undone.", "trash", {data + "Trash"}, {},
        {}, R::delete_, false);
    trash.layout = Layout::trash;
    return {
        CleanupCategory("caches", "App caches",
            "Temporary data apps download or compute again when needed. Quit apps first for the best result.",
            "shippingbox", {places.cacheHome}, {}, ownCache, R::delete_, true),
        CleanupCategory("logs", "Logs", "Diagnostic logs written by apps.", "doc.text",
            {data + "xorg"}, {}, {}, R::delete_, true),
        CleanupCategory("developer-caches", "Developer package caches",
            "npm, Bun, pnpm, Gradle and Cargo download caches. Packages are downloaded again when needed.",
            "cube.box",
            {h + ".npm/_cacache", h + ".bun/install/cache", data + "pnpm/store", h + ".gradle/caches",
                h + ".cargo/registry/cache"},
            {}, {}, R::delete_, true),
        CleanupCategory("installers", "Installers in Downloads",
            "Installer packages and disk images. Moved to the Trash.", "arrow.down.app", {places.downloads},
            {"deb", "rpm", "appimage", "snap", "flatpak", "flatpakref", "iso"}, {}, R::trash, false),
        trash,
    };
}

// Equal categories must hash alike, so a field that equality ignores must not be mixed in here.
size_t qHash(const CleanupCategory& category, size_t seed)
{
    return qHashMulti(seed, category.id, category.title, category.detail, category.symbol, category.folders,
        category.fileExtensions, category.excluded, static_cast<int>(category.removal), category.selectedByDefault,
        static_cast<int>(category.layout));
}

} // namespace orlentis
