// Resolving bundle-relative names (see BundleFile.h).
#include "EditorKit/BundleFile.h"

#include <QDir>
#include <QFileInfo>

namespace orlentis {

std::optional<QString> BundleFile::resolve(const QString& bundle, const QString& relative)
{
    if (relative.isEmpty() || bundle.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(u'~'))
        return std::nullopt;
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    // Whole components are compared, so "a..b" passes. This must come before cleanPath, which
    // would fold ".." away unseen.
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return std::nullopt;
    const QString root = QDir(bundle).absolutePath();
    const QString path = QDir::cleanPath(root + u'/' + parts.join(u'/'));
    // Symbolic links inside the bundle may point anywhere; follow them.
    const QFileInfo info(path);
    if (info.exists()) {
        // The root is made canonical too, so a bundle itself reached through a link still matches.
        // The added slash keeps "/x/take2" from counting as inside "/x/take".
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString canonical = info.canonicalFilePath();
        if (canonicalRoot.isEmpty() || !canonical.startsWith(canonicalRoot + u'/'))
            return std::nullopt;
    }
    // The cleaned path is returned, with its links unresolved.
    return path;
}

} // namespace orlentis
