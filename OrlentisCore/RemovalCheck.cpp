// Whether an entry may be removed or moved now (see RemovalCheck.h).
#include "OrlentisCore/RemovalCheck.h"

#include "FolderWalk.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/HoldRecords.h"
#include "OrlentisCore/MountPoint.h"
#include "OrlentisCore/WritingMark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QObject>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace orlentis {
namespace {

using Refusal = RemovalCheck::Refusal;

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Where `folder` really is, every link on the way followed; empty when it
// cannot be found.
QString resolved(const QString& folder)
{
    char* real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!real)
        return {};
    const QString path = QFile::decodeName(real);
    std::free(real);
    return path;
}

std::optional<Refusal> refusalOf(const WritingMark::Look& look)
{
    switch (look.state) {
    case WritingMark::Look::State::unmarked:
        return std::nullopt;
    case WritingMark::Look::State::marked:
        return Refusal {Refusal::Kind::writing, QObject::tr("It is part of a recording still being made; it was left alone.")};
    case WritingMark::Look::State::unknown:
        break;
    }
    return Refusal {Refusal::Kind::unknown,
        QObject::tr("It can't be told whether it is part of a recording still being made (%1); it was left alone.")
            .arg(QString::fromLocal8Bit(std::strerror(look.error)))};
}

// The file `held` names, for comparing spellings: its folder by its real
// path, its own name as it is.
QString leadsTo(const QString& held)
{
    const QFileInfo info(QDir::cleanPath(held));
    const QString folder = resolved(info.absolutePath());
    return folder.isEmpty() ? QString() : (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + info.fileName();
}

// Whether an editor window or an export of any Orlentis of the user holds
// files of the recording at `bundle` (its real path) that the removal or move
// of `real` (the bundle, a folder above it, or an entry inside it) takes.
std::optional<Refusal> holdRefusal(const QString& bundle, const QString& real)
{
    const HoldRecords::Written written = HoldRecords::written(HoldRecords::keyOf(bundle));
    if (!written.complete) {
        const QString unchecked = QObject::tr("It can't be checked whether it is still in use; it was left alone.");
        return Refusal {Refusal::Kind::unknown, written.refusal.isEmpty() ? unchecked : unchecked + QLatin1Char(' ') + written.refusal};
    }
    const bool whole = !real.startsWith(bundle + QLatin1Char('/'));
    for (const QJsonObject& hold : written.holds) {
        const QString spelled = hold.value(QStringLiteral("bundle")).toString(bundle);
        for (const QJsonValue& value : hold.value(QStringLiteral("files")).toArray()) {
            const QString file = value.toString();
            const QString named = leadsTo(file.startsWith(QLatin1Char('/')) ? file : spelled + QLatin1Char('/') + file);
            if (whole || named == real || named.startsWith(real + QLatin1Char('/')))
                return Refusal {Refusal::Kind::held, QObject::tr("It is open in the editor or being exported; it was left alone.")};
        }
    }
    return std::nullopt;
}

bool isBundleName(const QString& name)
{
    return name.endsWith(QLatin1String(".orrec"));
}

// The first folder or file of the tree walked that may be being written.
class MarkSearch : public FolderWalk::Visitor {
public:
    WritingMark::Look found;

    std::optional<Refusal> held;

    int enter(int, const std::string& name, int folder, const struct stat&) override
    {
        found = WritingMark::look(folder, ".");
        if (found.mayBeWritten())
            return ECANCELED;
        if (isBundleName(QFile::decodeName(QByteArray::fromStdString(name)))) {
            const QString bundle = resolved(QStringLiteral("/proc/self/fd/%1").arg(folder));
            held = bundle.isEmpty() ? std::nullopt : holdRefusal(bundle, bundle);
            if (held)
                return ECANCELED;
        }
        return 0;
    }
    int leave(int, const std::string&, int, const struct stat&) override { return 0; }
    int other(int parent, const std::string& name, const struct stat& info) override
    {
        if (!S_ISREG(info.st_mode))
            return 0;
        found = WritingMark::look(parent, name.c_str());
        return found.mayBeWritten() ? ECANCELED : 0;
    }
    int failed(int, const std::string&, int error) override
    {
        // Gone meanwhile, or another mount (a move leaves it or fails).
        if (error == ENOENT || error == EXDEV || error == ENOTDIR || error == ELOOP)
            return 0;
        // A folder that cannot be looked into may hold anything.
        found = {WritingMark::Look::State::unknown, error};
        return ECANCELED;
    }
};

} // namespace

EntryIdentity EntryIdentity::of(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_ctim.tv_sec) * 1'000'000'000 + qint64(st.st_ctim.tv_nsec)};
}

std::optional<EntryIdentity> EntryIdentity::of(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return of(st);
}

std::optional<RemovalCheck::Refusal> RemovalCheck::refusal(const QString& given, Action action,
    const std::optional<EntryIdentity>& measured)
{
    const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // By the folder it really is in: a linked folder on the way is followed
    // to the bundle it may be part of.
    const QString folder = resolved(parentOf(path));
    const QString real = folder.isEmpty() || name.isEmpty() ? QString()
                                                            : (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
    struct stat item { };
    const bool exists = !real.isEmpty() && ::lstat(QFile::encodeName(real).constData(), &item) == 0;
    const Refusal changed {Refusal::Kind::changed, QObject::tr("It changed since it was measured; it was left alone.")};
    if (!exists)
        return measured ? std::optional(changed) : std::nullopt;

    struct stat above { };
    if (::stat(QFile::encodeName(folder).constData(), &above) != 0
        || MountPoint::isRoot(AT_FDCWD, QFile::encodeName(real).constData(), above.st_dev))
        return Refusal {Refusal::Kind::mounted, QObject::tr("Something is mounted there; it was left alone.")};

    // The entry and every folder above it, up to the home folder or to the
    // top of its disk: a recording's folder holds all its files.
    const QString home = resolved(QDir::homePath());
    if (const std::optional<Refusal> own = refusalOf(WritingMark::look(real)))
        return own;
    for (QString up = folder;; up = parentOf(up)) {
        struct stat st { };
        if (::stat(QFile::encodeName(up).constData(), &st) != 0 || st.st_dev != item.st_dev)
            break;
        if (const std::optional<Refusal> held = refusalOf(WritingMark::look(up)))
            return held;
        if (up == home || up == QLatin1String("/"))
            break;
    }
    // A recording it is part of, or is, that an editor or an export holds.
    for (QString up = real; !up.isEmpty() && up != QLatin1String("/"); up = parentOf(up)) {
        if (!isBundleName(up.mid(up.lastIndexOf(QLatin1Char('/')) + 1)))
            continue;
        if (const std::optional<Refusal> held = holdRefusal(up, real))
            return held;
        break;
    }

    // A move takes along whatever the folder holds: a recording's folder, or
    // a track another program moved there.
    if (action == Action::move && S_ISDIR(item.st_mode)) {
        const FileDescriptor parent(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0)
            return refusalOf({WritingMark::Look::State::unknown, errno});
        MarkSearch search;
        FolderWalk::walk(parent.get(), QFile::encodeName(name).toStdString(), item.st_dev, search);
        if (const std::optional<Refusal> inside = refusalOf(search.found))
            return inside;
        if (search.held)
            return search.held;
    }
    if (measured && EntryIdentity::of(item) != *measured)
        return changed;
    return std::nullopt;
}

} // namespace orlentis
