#include "OrlentisCore/FolderListing.h"

#include "OrlentisCore/FileDescriptor.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>

namespace orlentis {

std::optional<FolderListing> FolderListing::read(const QString& folder, const std::function<bool(const QString&)>& wanted)
{
    const FileDescriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return std::nullopt;
    FolderListing listing;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const std::string& entry : folderEntries(directory.get())) {
        const QByteArrayView bytes(entry.data(), qsizetype(entry.size()));
        const QString name = QString::fromUtf8(bytes);
        if (wanted && !wanted(name))
            continue;
        if (isTextName(bytes))
            listing.paths.append(prefix + name);
        else
            ++listing.leftOut;
    }
    std::sort(listing.paths.begin(), listing.paths.end());
    return listing;
}

bool isTextName(QByteArrayView name) { return name.isValidUtf8(); }

std::optional<QString> textLocalPath(const QUrl& url)
{
    if (!url.isLocalFile() || !isTextName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())))
        return std::nullopt;
    return url.toLocalFile();
}

QStringList textLocalPaths(const QList<QUrl>& urls, qsizetype* leftOut)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        if (const std::optional<QString> path = textLocalPath(url))
            paths.append(*path);
        else if (leftOut)
            ++*leftOut;
    }
    return paths;
}

QString leftOutSentence(qsizetype count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 file was left out: its name is not valid text");
    return QStringLiteral("%1 files were left out: their names are not valid text").arg(count);
}

} // namespace orlentis
