#include "RecordingBundle/BundleKeeper.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/HoldRecords.h"
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisCore/RemovalCheck.h"
#include "OrlentisCore/Trash.h"
#include "OrlentisCore/TreeRemoval.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {
namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// The file a path leads to, for comparing two spellings of it: its folder by
// its real path (a linked ~/Videos and the folder it links to are one), its
// own name as it is, so that a link inside an import folder is compared as
// the entry it is. Empty when the folder does not exist.
QString leadsTo(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(path));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

// Every string of a JSON document, at any depth.
void collectStrings(const QJsonValue& value, QStringList& strings)
{
    if (value.isString()) {
        strings.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            collectStrings(element, strings);
    } else if (value.isObject()) {
        for (const QJsonValue& element : value.toObject())
            collectStrings(element, strings);
    }
}

const char* holderName(BundleKeeper::Holder holder)
{
    switch (holder) {
    case BundleKeeper::Holder::edit:
        return "edit";
    case BundleKeeper::Holder::setAsideEdit:
        return "set-aside-edit";
    case BundleKeeper::Holder::preset:
        return "preset";
    case BundleKeeper::Holder::editor:
        return "editor";
    case BundleKeeper::Holder::exporting:
        return "export";
    case BundleKeeper::Holder::unknown:
        break;
    }
    return "editor";
}

// A hold's file that names no holder this version knows still holds.
BundleKeeper::Holder holderNamed(const QString& name)
{
    return name == QLatin1String("export") ? BundleKeeper::Holder::exporting : BundleKeeper::Holder::editor;
}

} // namespace

const QString BundleKeeper::setAsideName = QStringLiteral("edit (unreadable)");
const QStringList BundleKeeper::importFolders = {QStringLiteral("backgrounds"), QStringLiteral("audio")};

BundleKeeper::BundleKeeper(QString bundle)
    : m_bundle(std::move(bundle))
{
}

QString BundleKeeper::path(const QString& name) const
{
    return BundlePath::of(m_bundle, name);
}

// --- The folder ----------------------------------------------------------------

BundleKeeper BundleKeeper::create(const QString& planned)
{
    const QFileInfo info(planned);
    const QString parent = info.absolutePath();
    errno = 0;
    if (!QDir().mkpath(parent))
        throw FileError::fromErrno(QStringLiteral("Could not create %1").arg(parent), errno ? errno : EACCES);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int counter = 0;; ++counter) {
        const QString name = counter == 0 ? info.fileName() : QStringLiteral("%1 (%2).%3").arg(base).arg(counter).arg(suffix);
        const QString path = QDir(parent).filePath(name);
        if (::mkdir(encoded(path).constData(), 0755) == 0)
            return BundleKeeper(path);
        if (errno != EEXIST)
            throw FileError::fromErrno(QStringLiteral("Could not create %1").arg(path), errno);
    }
}

void BundleKeeper::removeAll(const WritingMark* own) const
{
    // By folder descriptors: a folder mounted inside it is left alone.
    const QFileInfo info(m_bundle);
    TreeRemoval::removeEntry(info.absolutePath(), info.fileName(), own);
}

std::unique_ptr<WritingMark> BundleKeeper::markRecording() const
{
    return std::make_unique<WritingMark>(m_bundle);
}

bool BundleKeeper::isBeingRecorded() const
{
    return WritingMark::look(m_bundle).state == WritingMark::Look::State::marked;
}

void BundleKeeper::refuseWhileRecorded() const
{
    const WritingMark::Look look = WritingMark::look(m_bundle);
    if (look.state == WritingMark::Look::State::marked)
        throw BundleHeldError(QObject::tr("it is being recorded."));
    if (look.state == WritingMark::Look::State::unknown)
        throw BundleHeldError(WritingMark::unknownText(look));
}

QString BundleKeeper::moveToTrash(const Trash::Progress& progress) const
{
    refuseWhileRecorded();
    const LiveHolds live = liveHolds();
    const QList<Held>& holds = live.holds;
    if (!holds.isEmpty()) {
        const bool exporting = std::any_of(holds.begin(), holds.end(), [](const Held& held) { return held.holder == Holder::exporting; });
        throw BundleHeldError(exporting ? QObject::tr("it is being exported.") : QObject::tr("it is open in the editor."));
    }
    if (!live.complete) {
        const QString unchecked = QObject::tr("it can't be checked whether it is still in use.");
        throw BundleHeldError(live.refusal.isEmpty() ? unchecked : unchecked + QLatin1Char(' ') + live.refusal);
    }
    return Trash::moveToTrash(m_bundle, progress);
}

// --- The room a recording keeps --------------------------------------------------

void BundleKeeper::reserveRoom() const
{
    const QString reserve = path(RecordingManifest::reserveFile);
    const int fd = ::open(encoded(reserve).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileError::fromErrno(QStringLiteral("Could not create %1").arg(reserve), errno);
    // Blocks given to the file, not a hole: they are the disk's room.
    const int failed = ::posix_fallocate(fd, 0, reservedBytes);
    ::close(fd);
    if (failed != 0) {
        ::unlink(encoded(reserve).constData());
        throw FileError::fromErrno(QStringLiteral("Could not reserve room in %1").arg(reserve), failed);
    }
}

void BundleKeeper::releaseRoom() const
{
    ::unlink(encoded(path(RecordingManifest::reserveFile)).constData());
}

// --- The recording's manifest ----------------------------------------------------

void BundleKeeper::writeRecovery(const RecordingManifest& manifest) const
{
    manifest.write(path(RecordingManifest::recoveryFile));
}

void BundleKeeper::writeProject(const RecordingManifest& manifest) const
{
    const QString project = path(RecordingManifest::projectFile);
    manifest.write(project);
    // Only a project.json that reads back replaces the recovery file.
    if (RecordingManifest::readFrom(project) != manifest)
        throw FileError(QStringLiteral("%1 does not read back as written").arg(project), EIO);
    removeRecovery();
}

void BundleKeeper::removeRecovery() const
{
    const QString recovery = path(RecordingManifest::recoveryFile);
    if (::unlink(encoded(recovery).constData()) != 0 && errno != ENOENT)
        throw FileError::fromErrno(QStringLiteral("Could not remove %1").arg(recovery), errno);
}

// --- The edit's recovery ---------------------------------------------------------

QString BundleKeeper::setAside(const QString& file) const
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString target = OutputPolicy::uniquePath(m_bundle, setAsideName, QStringLiteral("json"));
        QFile moved(file);
        if (moved.rename(target))
            return target;
        if (!QFileInfo::exists(file))
            return {}; // gone meanwhile: nothing left to protect
        if (!QFileInfo::exists(target)) {
            throw FileError(
                QStringLiteral("Could not rename %1 to %2: %3").arg(file, QFileInfo(target).fileName(), moved.errorString()), EIO);
        }
    }
    throw FileError(QStringLiteral("Could not find a free name to rename %1 to").arg(file), EEXIST);
}

// --- Holds -------------------------------------------------------------------------

namespace {

// The holds of this process, also those that could not be written down for
// others: a hold that no folder can keep still protects in here.
class LocalHolds {
public:
    struct Entry {
        quint64 id;
        QString key;
        BundleKeeper::Holder holder;
        QStringList files;
    };
    static LocalHolds& shared()
    {
        static LocalHolds holds;
        return holds;
    }
    quint64 add(const QString& key, BundleKeeper::Holder holder, const QStringList& files)
    {
        const std::lock_guard lock(m_mutex);
        m_entries.push_back({++m_nextID, key, holder, files});
        return m_nextID;
    }
    void remove(quint64 id)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [id](const Entry& entry) { return entry.id == id; });
    }
    std::vector<Entry> of(const QString& key) const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<Entry> found;
        std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(found),
            [&key](const Entry& entry) { return entry.key == key; });
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_nextID = 0;
};

} // namespace

BundleKeeper::Hold::Hold(quint64 local)
    : m_local(local)
{
}

BundleKeeper::Hold::~Hold()
{
    if (m_descriptor >= 0) {
        ::unlink(encoded(m_path).constData());
        ::close(m_descriptor);
        // The bundle's folder of holds goes with its last hold; a hold being
        // made in it meanwhile makes it again.
        ::rmdir(encoded(QFileInfo(m_path).absolutePath()).constData());
    }
    LocalHolds::shared().remove(m_local);
}

QString BundleKeeper::holdKey() const
{
    return HoldRecords::keyOf(m_bundle);
}

QString BundleKeeper::inBundle(const QString& bundle, const QString& file)
{
    return file.startsWith(QLatin1Char('/')) ? file : bundle + QLatin1Char('/') + file;
}

std::unique_ptr<BundleKeeper::Hold> BundleKeeper::hold(Holder holder, const QStringList& files) const
{
    const QString key = holdKey();
    QStringList paths;
    for (const QString& file : files)
        paths.append(inBundle(m_bundle, file));
    std::unique_ptr<Hold> hold(new Hold(LocalHolds::shared().add(key, holder, paths)));

    // Written down for other processes, where every one of them looks.
    QString refusal;
    const std::optional<QString> place = HoldRecords::place(&refusal);
    if (!place || !HoldRecords::ensurePlace(*place)) {
        qWarning("Orlentis: no folder of the user's own to keep holds in; other processes cannot see them. %s",
            refusal.toLocal8Bit().constData());
        return hold;
    }
    QJsonArray names;
    for (const QString& file : files)
        names.append(file);
    const QByteArray text = QJsonDocument(QJsonObject {{QStringLiteral("holder"), QString::fromLatin1(holderName(holder))},
                                              {QStringLiteral("bundle"), m_bundle},
                                              {QStringLiteral("files"), names}})
                                .toJson(QJsonDocument::Compact);
    const QString folder = *place + QLatin1Char('/') + key;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString writing = folder + QStringLiteral("/.") + id;
    const QString named = folder + QLatin1Char('/') + id + HoldRecords::suffix;
    int fd = -1;
    // Another hold's release removes the folder once it is empty: made again
    // until this hold's file is in it, which keeps it.
    for (int attempt = 0; fd < 0 && attempt < 1000; ++attempt) {
        if (::mkdir(encoded(folder).constData(), 0700) != 0 && errno != EEXIST)
            break;
        fd = ::open(encoded(writing).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != ENOENT)
            break;
    }
    // Locked before it is named: a hold that can be seen is a live one.
    const bool written = fd >= 0 && ::flock(fd, LOCK_SH) == 0
        && ::write(fd, text.constData(), size_t(text.size())) == text.size()
        && ::rename(encoded(writing).constData(), encoded(named).constData()) == 0;
    if (!written) {
        const int error = errno;
        if (fd >= 0) {
            ::unlink(encoded(writing).constData());
            ::close(fd);
        }
        qWarning("Orlentis: a hold could not be written in %s (%s); other processes cannot see it",
            encoded(folder).constData(), std::strerror(error));
        return hold;
    }
    hold->m_descriptor = fd;
    hold->m_path = named;
    return hold;
}

BundleKeeper::LiveHolds BundleKeeper::liveHolds() const
{
    const QString key = holdKey();
    LiveHolds live {{}, false, {}};
    QList<Held>& holds = live.holds;
    for (const LocalHolds::Entry& entry : LocalHolds::shared().of(key))
        holds.append({entry.holder, entry.files});
    // Other processes' holds, wherever they may be kept.
    const HoldRecords::Written written = HoldRecords::written(key);
    live.complete = written.complete;
    live.refusal = written.refusal;
    for (const QJsonObject& object : written.holds) {
        Held held {holderNamed(object.value(QStringLiteral("holder")).toString()), {}};
        // Names inside the bundle are read against the holder's spelling of it.
        const QString bundle = object.value(QStringLiteral("bundle")).toString(m_bundle);
        for (const QJsonValue& value : object.value(QStringLiteral("files")).toArray())
            held.files.append(inBundle(bundle, value.toString()));
        holds.append(held);
    }
    return live;
}

// --- Imports ---------------------------------------------------------------------

QList<BundleKeeper::Import> BundleKeeper::imports(const QStringList& presetFiles) const
{
    // Who holds what, by the file each name leads to.
    QHash<QString, QList<Holder>> holders;
    const auto note = [&](const QString& path, Holder holder) {
        const QString key = leadsTo(path);
        if (!key.isEmpty() && !holders.value(key).contains(holder))
            holders[key].append(holder);
    };
    // The edit and every edit set aside: each string of the document that
    // names a file. A document that is no JSON at all holds every file whose
    // name it contains: it is kept to be recovered by hand.
    QStringList unreadableTexts;
    const QDir dir(m_bundle);
    QStringList documents {RecordingManifest::editFile};
    documents += dir.entryList({setAsideName + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& document : documents) {
        QFile file(path(document));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const Holder holder = document == RecordingManifest::editFile ? Holder::edit : Holder::setAsideEdit;
        const QByteArray bytes = file.readAll();
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            if (holder == Holder::setAsideEdit)
                unreadableTexts.append(QString::fromUtf8(bytes));
            continue;
        }
        QStringList strings;
        collectStrings(json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object()), strings);
        for (const QString& string : strings) {
            if (!string.isEmpty())
                note(inBundle(m_bundle, string), holder);
        }
    }
    for (const QString& file : presetFiles)
        note(file, Holder::preset);
    const LiveHolds live = liveHolds();
    for (const Held& held : live.holds) {
        for (const QString& file : held.files)
            note(file, held.holder);
    }

    QList<Import> found;
    for (const QString& folder : importFolders) {
        const QDir imports(path(folder));
        for (const QFileInfo& entry : imports.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
            if (entry.fileName().startsWith(QLatin1Char('.')) || (!entry.isFile() && !entry.isSymLink()))
                continue;
            Import import {entry.absoluteFilePath(), holders.value(leadsTo(entry.absoluteFilePath()))};
            if (!live.complete)
                import.holders.append(Holder::unknown);
            for (const QString& text : std::as_const(unreadableTexts)) {
                if (text.contains(entry.fileName())) {
                    import.holders.append(Holder::setAsideEdit);
                    break;
                }
            }
            found.append(import);
        }
    }
    return found;
}

int BundleKeeper::removeUnheld(const QStringList& presetFiles) const
{
    int removed = 0;
    for (const Import& import : imports(presetFiles)) {
        // Nothing of a recording still being made goes, whoever holds it.
        if (import.holders.isEmpty() && !RemovalCheck::refusal(import.path, RemovalCheck::Action::remove)
            && QFile::remove(import.path))
            ++removed;
    }
    return removed;
}

} // namespace orlentis
