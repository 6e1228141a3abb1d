#include "RecordingBundle/BundlePath.h"

#include <QtGlobal>

namespace orlentis::BundlePath {

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0')) && !name.startsWith(QLatin1Char(':'));
}

QString of(const QString& bundle, const QString& name)
{
    Q_ASSERT(isPlainName(name));
    QString folder = bundle.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + bundle : bundle;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + name;
}

std::optional<QString> join(const QString& bundle, const QString& name)
{
    if (!isPlainName(name))
        return std::nullopt;
    return of(bundle, name);
}

} // namespace orlentis::BundlePath
