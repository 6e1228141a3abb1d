// The written holds on recordings (see HoldRecords.h).
#include "OrlentisCore/HoldRecords.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/InstanceFolder.h"
#include "OrlentisCore/OwnFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::HoldRecords {
namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

enum class Place { missing,
    own,
    foreign };

// Whether `folder` can be trusted with holds: a real folder (no link) that
// is the user's alone. `problem`, where given, gets what to change.
Place placeState(const QString& folder, QString* problem = nullptr)
{
    struct stat st { };
    if (::lstat(encoded(folder).constData(), &st) != 0) {
        if (errno == ENOENT)
            return Place::missing;
        if (problem)
            *problem = QObject::tr("\u201C%1\u201D can't be read: %2.").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return Place::foreign;
    }
    if (S_ISDIR(st.st_mode) && OwnFolder::isUsersAlone(folder, st))
        return Place::own;
    if (problem)
        *problem = OwnFolder::problem(folder, st);
    return Place::foreign;
}

// The names in a bundle's folder of holds, read to the end: 0, ENOENT where
// there is no such folder, or the error that kept some from being read. The
// folder goes with its last hold and may be made again by the next: one
// removed while it was being read is read again.
int holdNames(const QString& folder, std::vector<std::string>& names)
{
    int error = ENOENT;
    for (int attempt = 0; attempt < 10 && error == ENOENT; ++attempt) {
        const FileDescriptor fd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0)
            return errno;
        error = folderEntries(fd.get(), names);
    }
    return error == ENOENT ? EAGAIN : error;
}

} // namespace

QString keyOf(const QString& bundle)
{
    // The bundle by its real path: every spelling of it shares its holds.
    const QString real = QFileInfo(bundle).canonicalFilePath();
    const QString key = real.isEmpty() ? QDir::cleanPath(QFileInfo(bundle).absoluteFilePath()) : real;
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

std::optional<QString> place(QString* refusal)
{
    const std::optional<QString> instance = InstanceFolder::ensure(refusal);
    return instance ? std::optional(*instance + QStringLiteral("/holds")) : std::nullopt;
}

bool ensurePlace(const QString& folder)
{
    if (placeState(folder) == Place::missing)
        ::mkdir(encoded(folder).constData(), 0700);
    return placeState(folder) == Place::own;
}

Written written(const QString& key)
{
    Written found;
    // Where the place every holder writes to cannot be had, nobody can say
    // what is held.
    const std::optional<QString> current = place(&found.refusal);
    found.complete = current && placeState(*current, &found.refusal) != Place::foreign;
    QStringList places = InstanceFolder::formerHoldPlaces();
    if (current)
        places.prepend(*current);
    for (const QString& place : std::as_const(places)) {
        if (placeState(place) != Place::own)
            continue; // nobody keeps holds there
        const QString folder = place + QLatin1Char('/') + key;
        std::vector<std::string> entries;
        const int error = holdNames(folder, entries);
        if (error == ENOENT)
            continue;
        if (error != 0) {
            // A hold not read may be a held file: nothing may go.
            found.complete = false;
            found.refusal = QObject::tr("Its holds in \u201C%1\u201D can't be read: %2.")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
            break;
        }
        QStringList names;
        for (const std::string& entry : entries) {
            const QString name = QFile::decodeName(QByteArray::fromStdString(entry));
            if (name.endsWith(suffix) && !name.startsWith(QLatin1Char('.')))
                names.append(name);
        }
        for (const QString& name : std::as_const(names)) {
            const QString file = folder + QLatin1Char('/') + name;
            const int fd = ::open(encoded(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue; // released meanwhile
            // A hold whose lock can be taken has no holder any more.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ::unlink(encoded(file).constData());
                ::close(fd);
                continue;
            }
            QFile reading;
            QByteArray bytes;
            if (reading.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                bytes = reading.readAll();
            else
                ::close(fd);
            found.holds.append(QJsonDocument::fromJson(bytes).object());
        }
    }
    return found;
}

} // namespace orlentis::HoldRecords
