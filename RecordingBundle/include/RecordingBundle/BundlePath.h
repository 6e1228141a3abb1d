// Paths of files inside a recording bundle, and the one rule that keeps a
// name read from a bundle's own documents (a track, the events file, a cursor
// picture, a background image, an added sound) inside it. Names are joined as
// text: Qt's own joining lets an absolute name, or a name starting with ':'
// (a Qt resource), replace the folder altogether.
#pragma once

#include <QString>
#include <optional>

namespace orlentis::BundlePath {

// A single file name: not empty, not "." or "..", no '/', no NUL, and not
// starting with ':' (Qt reads such a path from its resources).
bool isPlainName(const QString& name);

// `bundle` + "/" + `name` for a plain name, absent otherwise. A bundle path
// starting with ':' is read as relative to the working folder, never as a
// Qt resource.
std::optional<QString> join(const QString& bundle, const QString& name);

// The same for names this code itself chose (project.json, screen.mov).
QString of(const QString& bundle, const QString& name);

// The names a document may give for a file of its bundle.
enum class Names {
    plain, // a single file name (isPlainName)
    withFolders, // also a path into the bundle's folders ("audio/a.m4a"): not
                 // absolute, no NUL, no ".." part
};

// Where the file `name` gives really lies, every link on the way followed,
// when that is inside `folder` (a bundle, or one of its folders such as its
// cursors): absent when the name is not of the kind asked for, when it or a
// link on its way leads out of `folder`, or when nothing is there. Whether
// it is a regular file is found out by whatever opens it, as it opens it
// (RegularFile.h): a look here could be outrun by a FIFO put in its place.
std::optional<QString> inside(const QString& folder, const QString& name, Names names = Names::plain);

// The path of a bundle's entry for opening a track: absent unless the name is
// plain and the entry, where it exists, is a regular file inside the bundle.
// A link may point within the bundle, never out of it; a FIFO, a device or a
// folder is refused (opening a FIFO would wait forever). A name with no entry
// gives its path, whose opening then fails as usual.
std::optional<QString> readable(const QString& bundle, const QString& name);

} // namespace orlentis::BundlePath
