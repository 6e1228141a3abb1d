/*
 * Builds paths for names inside a folder and refuses names that would lead out of it. of() and
 * join() work on the text alone, while inside() resolves links on disk and compares the real
 * paths. readable() combines both: it joins first, looks at the entry, and calls inside() only
 * when the entry is a link.
 */
#include "RecordingBundle/BundlePath.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace orlentis::BundlePath {

bool isPlainName(const QString& name)
{
    // Qt takes a path that starts with ':' as one of its built-in resources, so such a name is
    // refused.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0')) && !name.startsWith(QLatin1Char(':'));
}

namespace {

// The bundle's folder ending in '/'.
QString folderOf(const QString& bundle)
{
    // A relative folder such as ":x" becomes "./:x/", which Qt reads as a real folder.
    QString folder = bundle.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + bundle : bundle;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The path with every link resolved; empty when that fails.
QByteArray resolved(const QByteArray& path)
{
    // realpath allocates the result, which is freed here after the copy. It fails when a part of
    // the path is missing, so inside() returns nothing for a file that does not exist yet.
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray result(real);
    std::free(real);
    return result;
}

// A path into the folder's own folders: not empty, not absolute, no NUL, and
// no ".." part.
bool isRelativePath(const QString& name)
{
    // Whole parts are compared: "a/../b" is refused, but "a..b" is an ordinary name.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('/')) && !name.contains(QChar(u'\0'))
        && !name.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

} // namespace

QString of(const QString& bundle, const QString& name)
{
    Q_ASSERT(isPlainName(name));
    return folderOf(bundle) + name;
}

std::optional<QString> inside(const QString& folder, const QString& name, Names names)
{
    if (names == Names::plain ? !isPlainName(name) : !isRelativePath(name))
        return std::nullopt;
    const QString base = folderOf(folder);
    const QByteArray root = resolved(QFile::encodeName(base));
    const QByteArray target = resolved(QFile::encodeName(base + name));
    // The added slash keeps "/a/bc" from passing as inside "/a/b", and also refuses the folder
    // itself. A root of "/" already ends in one.
    if (root.isEmpty() || target.isEmpty() || !target.startsWith(root == "/" ? root : root + '/'))
        return std::nullopt;
    return QFile::decodeName(target);
}

std::optional<QString> readable(const QString& bundle, const QString& name)
{
    const std::optional<QString> path = join(bundle, name);
    if (!path)
        return std::nullopt;
    struct stat entry { };
    // A missing entry still gives its path, so the caller learns of the absence on opening it;
    // other errors give nothing.
    if (::lstat(QFile::encodeName(*path).constData(), &entry) != 0)
        return errno == ENOENT ? path : std::nullopt;
    if (S_ISLNK(entry.st_mode)) {
        const std::optional<QString> target = inside(bundle, name);
        // stat overwrites the link's own entry, so the regular-file test below judges the target.
        if (!target || ::stat(QFile::encodeName(*target).constData(), &entry) != 0)
            return std::nullopt;
    }
    if (!S_ISREG(entry.st_mode))
        return std::nullopt;
    return path;
}

std::optional<QString> join(const QString& bundle, const QString& name)
{
    if (!isPlainName(name))
        return std::nullopt;
    return of(bundle, name);
}

} // namespace orlentis::BundlePath
