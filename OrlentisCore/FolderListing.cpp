/*
 * Turns the raw names given by the file system and by URLs into text paths, keeping only those
 * that encode back to the very same bytes. Folder entries pass through textPath and URLs through
 * textLocalPath, and both rest on isTextName. Names that fail are counted, and leftOutSentence
 * puts such a count into words.
 */
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/NumberText.h"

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
        // The filter sees the name as decoded, before it is tested as text; an entry it turns down
        // is not counted as left out.
        if (wanted && !wanted(QString::fromUtf8(bytes)))
            continue;
        if (const std::optional<QString> path = textPath(prefix, bytes))
            listing.paths.append(*path);
        else
            ++listing.leftOut;
    }
    // readdir gives names in no set order.
    std::sort(listing.paths.begin(), listing.paths.end());
    return listing;
}

bool isTextName(QByteArrayView name)
{
    // Valid UTF-8 is not enough: decoding drops a leading byte-order mark,
    // and the name it gives is another file's.
    return QFile::encodeName(QString::fromUtf8(name)) == name;
}

std::optional<QString> textPath(const QString& folder, QByteArrayView name)
{
    // Decoded whole: a byte-order mark that starts the name is text inside
    // the path, where decoding the name alone would drop it.
    QByteArray path = QFile::encodeName(folder);
    if (!path.isEmpty() && !path.endsWith('/'))
        path += '/';
    path += name;
    return isTextName(path) ? std::optional(QString::fromUtf8(path)) : std::nullopt;
}

std::optional<QString> textLocalPath(const QUrl& url)
{
    // Tests the bytes behind the percent signs, before decoding can replace bad ones: "%FF"
    // becomes the single byte 0xFF, which is not UTF-8, so the URL is refused.
    if (!url.isLocalFile() || !isTextName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())))
        return std::nullopt;
    return url.toLocalFile();
}

QStringList textLocalPaths(const QList<QUrl>& urls, qsizetype* leftOut)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        // A URL that names no local file is skipped without being counted.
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
        return QStringLiteral("%1 file was left out: its name is not valid text").arg(wholeText(1));
    return QStringLiteral("%1 files were left out: their names are not valid text").arg(wholeText(count));
}

} // namespace orlentis
