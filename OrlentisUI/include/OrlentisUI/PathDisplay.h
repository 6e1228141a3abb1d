// Paths as the user reads them: the home folder at the start shown as "~".
#pragma once

#include <QString>

namespace orlentis {

// The home folder at the start of `path` (followed by "/" or the end) becomes
// "~"; the home folder's path anywhere else stays as it is.
QString displayPath(const QString& path, const QString& home);
// The same against the user's own home folder.
QString displayPath(const QString& path);

} // namespace orlentis
