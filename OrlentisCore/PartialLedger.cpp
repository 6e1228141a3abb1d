// The ledger of the writes under way (see PartialLedger.h).
#include "PartialLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {
namespace {

// An entry is named after its write's UUID; it is written under a hidden
// name first and renamed once it is whole and locked, so that no sweep
// ever sees an entry of a live write unlocked or half written.
const QRegularExpression& entryName()
{
    static const QRegularExpression name(
        QStringLiteral("^(\\.)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.new)?$"));
    return name;
}

QByteArray stagingName(const QByteArray& name)
{
    return '.' + name + ".new";
}

// An entry holds one path: anything longer is no entry of ours.
constexpr qsizetype longestEntry = 64 << 10;

QByteArray readEntry(int fd)
{
    QByteArray content(longestEntry + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < content.size()) {
        const ssize_t n = readAt(fd, content.data() + size, size_t(content.size() - size), off_t(size));
        if (n <= 0)
            break;
        size += n;
    }
    content.truncate(size);
    return size > longestEntry ? QByteArray() : content;
}

} // namespace

PartialLedgerEntry::PartialLedgerEntry(const QString& id, const QString& folder)
{
    const QString ledger = PartialLedger::folder();
    if (!QDir().mkpath(ledger))
        return;
    FileDescriptor directory(::open(QFile::encodeName(ledger).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return;
    const QByteArray name = id.toLatin1();
    const QByteArray staging = stagingName(name);
    FileDescriptor entry(
        ::openat(directory.get(), staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (entry.get() < 0)
        return;
    // The folder as the system names it, with no link in the way: the
    // sweep follows none.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray path = QFile::encodeName(canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical);
    if (::flock(entry.get(), LOCK_EX) != 0 || writeAll(entry.get(), path.constData(), size_t(path.size())) != 0
        || ::renameat(directory.get(), staging.constData(), directory.get(), name.constData()) != 0) {
        ::unlinkat(directory.get(), staging.constData(), 0);
        return;
    }
    m_ledger = std::move(directory);
    m_entry = std::move(entry);
    m_name = name;
}

PartialLedgerEntry::~PartialLedgerEntry()
{
    // Struck out while still held; the lock goes with the descriptor.
    if (m_entry.get() >= 0)
        ::unlinkat(m_ledger.get(), m_name.constData(), 0);
}

namespace PartialLedger {

QString folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/orlentis/partial-writes");
}

void visitAbandoned(const std::function<void(int folder)>& sweep)
{
    const FileDescriptor ledger(::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (ledger.get() < 0)
        return;
    for (const std::string& name : folderEntries(ledger.get())) {
        const QRegularExpressionMatch match = entryName().match(QString::fromLatin1(name.c_str()));
        // A staging name is both hidden and marked new, an entry neither.
        if (!match.hasMatch() || match.hasCaptured(1) != match.hasCaptured(2))
            continue;
        const bool staging = match.hasCaptured(1);
        // Held: its write is still running.
        struct stat opened { };
        const FileDescriptor entry = openAbandonedFile(ledger.get(), name.c_str(), opened);
        if (entry.get() < 0)
            continue;
        // A staging entry was never whole: its partial file was never made.
        if (!staging) {
            const QByteArray path = readEntry(entry.get());
            const FileDescriptor written = path.contains('\0') ? FileDescriptor() : openFolderWithoutLinks(path.constData());
            if (written.get() >= 0)
                sweep(written.get());
        }
        removeIfStill(ledger.get(), name.c_str(), opened);
    }
}

} // namespace PartialLedger

} // namespace orlentis
