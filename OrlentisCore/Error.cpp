/*
 * Builds errors that carry a short sentence for the user, separate technical details and, for file
 * errors, the system's error number. Free functions read these parts back from a std::exception,
 * with fallbacks for types that are not Error. The write helpers use them to wrap a low-level
 * cause in the caller's sentence while keeping the cause's own text as details.
 */
#include "OrlentisCore/Error.h"

#include "OrlentisCore/RegularFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace orlentis {

// The arguments are moved into the members first, so the joined text is built from the members;
// they must stay declared ahead of m_utf8. Whitespace-only details are trimmed to empty and add no
// line.
Error::Error(QString message, QString details)
    : m_message(std::move(message))
    , m_details(std::move(details).trimmed())
    , m_utf8((m_details.isEmpty() ? m_message : m_message + u'\n' + m_details).toStdString())
{
}

Error::~Error() = default;

FileError::FileError(QString message, int errorNumber, QString details)
    : Error(std::move(message), std::move(details))
    , m_errno(errorNumber)
{
}

FileError FileError::fromErrno(const QString& what, int errorNumber)
{
    return FileError(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber)), errorNumber);
}

FileError FileError::reading(const QString& path, int errorNumber)
{
    // Only the file's name goes into the message, not its folder.
    const QString name = QFileInfo(path).fileName();
    QString message;
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        message = QStringLiteral("You don\u2019t have permission to read \u201C%1\u201D.").arg(name);
        break;
    case ENOENT:
        message = QStringLiteral("\u201C%1\u201D no longer exists.").arg(name);
        break;
    case EISDIR:
        message = QStringLiteral("\u201C%1\u201D is a folder, not a file.").arg(name);
        break;
    default:
        message = QStringLiteral("Couldn\u2019t read \u201C%1\u201D.").arg(name);
        break;
    }
    return FileError(message, errorNumber, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

FileError FileError::writing(const QString& sentence, int errorNumber)
{
    const QString reason = writeFailureReason(errorNumber);
    return FileError(reason.isEmpty() ? sentence : sentence + u' ' + reason, errorNumber,
        QString::fromLocal8Bit(std::strerror(errorNumber)));
}

void FileError::checkReadable(const QString& path)
{
    // The result of opening is dropped at once, so a failure can reach the caller only as an
    // exception.
    RegularFile::open(path);
}

QString localizedDescription(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    // what() is a plain byte string, read here in the local encoding.
    return QString::fromLocal8Bit(error.what());
}

QString failureDetails(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->details();
    return {};
}

int systemErrorNumber(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->systemErrorNumber();
    // 0 stands for no known system error; writeFailureReason has no sentence for it, so the
    // caller's sentence stands alone.
    return 0;
}

bool isDiskFull(int errorNumber)
{
    // A used-up quota counts as a full disk.
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

QString writeFailureReason(int errorNumber)
{
    if (isDiskFull(errorNumber))
        return QStringLiteral("The disk is full.");
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QStringLiteral("You don\u2019t have permission to write there.");
    case EROFS:
        return QStringLiteral("The disk is read-only.");
    case ENOENT:
        return QStringLiteral("The folder no longer exists.");
    case EFBIG:
        return QStringLiteral("The file is too large for this disk.");
    default:
        return {};
    }
}

QString writeFailureMessage(const QString& sentence, const std::exception& cause)
{
    // A cause with ENOSPC turns "Couldn't save." into "Couldn't save. The disk is full."
    return FileError::writing(sentence, systemErrorNumber(cause)).message();
}

FileError writeFailure(const QString& sentence, const std::exception& cause)
{
    return FileError(writeFailureMessage(sentence, cause), systemErrorNumber(cause), causeDetails(cause));
}

QString causeDetails(const std::exception& cause)
{
    const QString details = failureDetails(cause);
    const QString message = localizedDescription(cause);
    return details.isEmpty() ? message : message + u'\n' + details;
}

} // namespace orlentis
