#include "OrlentisUI/PathDisplay.h"

#include <QDir>

namespace orlentis {

QString displayPath(const QString& path, const QString& home)
{
    const QString base = QDir::cleanPath(home);
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    if (path.startsWith(base + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

QString displayPath(const QString& path)
{
    return displayPath(path, QDir::homePath());
}

} // namespace orlentis
