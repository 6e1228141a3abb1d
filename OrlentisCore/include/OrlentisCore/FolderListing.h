// File names that are not text. Qt's own listing passes over names that are
// not valid UTF-8 without a word, and a QString cannot carry them back to
// the same file: it decodes them to a look-alike that names another one.
// Folders are read here by the bytes of their names, and dropped or chosen
// URLs taken, so that such names are counted and said, never followed.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlentis {

struct FolderListing {
    // The entries whose names are text, as absolute paths sorted by name.
    QStringList paths;
    // The wanted entries whose names are not text: no path names them.
    qsizetype leftOut = 0;

    // The entries of `folder` that `wanted` accepts by name (a name that is
    // not text is shown to it with replacement characters, so that tests on
    // an extension still hold); every entry without `wanted`. Absent when
    // the folder cannot be read.
    static std::optional<FolderListing> read(
        const QString& folder, const std::function<bool(const QString& name)>& wanted = {});
};

// Whether a file name's bytes are text: decoding them and encoding the text
// again gives the same bytes, so that a QString carries it to the same file.
bool isTextName(QByteArrayView name);

// The path of the entry `name` (its bytes) in `folder`, when the whole path
// is text; absent otherwise.
std::optional<QString> textPath(const QString& folder, QByteArrayView name);

// The local path of a file URL whose path is text; absent for any other URL.
// (QUrl decodes the bytes of a path that is not text to replacement
// characters: a path that names another file.)
std::optional<QString> textLocalPath(const QUrl& url);

// The local paths of `urls` that are text, in order; local files whose
// paths are not text are counted in `leftOut`, other URLs skipped.
QStringList textLocalPaths(const QList<QUrl>& urls, qsizetype* leftOut = nullptr);

// What is said of `count` items left out because their names are not text;
// empty for none.
QString leftOutSentence(qsizetype count);

} // namespace orlentis
