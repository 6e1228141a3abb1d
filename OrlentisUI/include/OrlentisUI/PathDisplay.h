// Paths as the user reads them: the home folder at the start shown as "~".
#pragma once

#include <QString>
#include <optional>

namespace orlentis {

// The home folder at the start of `path` (followed by "/" or the end) becomes
// "~"; the home folder's path anywhere else stays as it is.
QString displayPath(const QString& path, const QString& home);
// The same against the user's own home folder.
QString displayPath(const QString& path);

// What to tell the user who chose `folder` for files to be saved in when
// they cannot be saved there now (a read-only or full disk, no permission);
// nothing when they can.
std::optional<QString> folderWarning(const QString& folder);

} // namespace orlentis
