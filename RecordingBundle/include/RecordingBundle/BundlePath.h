// Paths of files inside a recording bundle. Names read from a bundle's own
// documents must stay inside it, so they are joined as text: Qt's own joining
// lets an absolute name, or a name starting with ':' (a Qt resource), replace
// the folder altogether.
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

// The path of a bundle's entry for opening a track: absent unless the name is
// plain and the entry, where it exists, is a regular file inside the bundle.
// A link may point within the bundle, never out of it; a FIFO, a device or a
// folder is refused (opening a FIFO would wait forever). A name with no entry
// gives its path, whose opening then fails as usual.
std::optional<QString> readable(const QString& bundle, const QString& name);

} // namespace orlentis::BundlePath
