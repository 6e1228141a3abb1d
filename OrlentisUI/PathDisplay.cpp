/*
 * Words paths and folder problems for display: the home folder is shortened to a tilde, and a
 * folder that can't be written to gets a sentence with the reason.
 */
#include "OrlentisUI/PathDisplay.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileWriting.h"

#include <QDir>
#include <cstring>

namespace orlentis {

QString displayPath(const QString& path, const QString& home)
{
    const QString base = QDir::cleanPath(home);
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    // The added slash keeps siblings apart: with home /home/me, /home/me/a becomes ~/a but
    // /home/media stays whole.
    if (path.startsWith(base + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

QString displayPath(const QString& path)
{
    return displayPath(path, QDir::homePath());
}

std::optional<QString> folderWarning(const QString& folder)
{
    const int error = folderWriteError(folder);
    if (error == 0)
        return std::nullopt;
    QString reason = writeFailureReason(error);
    if (reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
    return QStringLiteral("Files can\u2019t be saved in this folder. ") + reason;
}

} // namespace orlentis
