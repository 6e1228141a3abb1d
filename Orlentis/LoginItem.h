// "Open Orlentis at login" as an XDG autostart entry: a desktop file in the
// user's autostart folder, created and removed by the setting; its status is
// read back from that file.
#pragma once

#include "OrlentisCore/Error.h"

#include <QString>

namespace orlentis {

class LoginItemError : public Error {
public:
    using Error::Error;
};

namespace LoginItem {

// $XDG_CONFIG_HOME/autostart/orlentis.desktop
QString entryPath();
// The entry exists and is neither hidden nor disabled for this desktop.
bool isEnabled();
// Writes or removes the entry; `executable` defaults to this program. Throws LoginItemError.
void setEnabled(bool enabled, const QString& executable = {});
// `path` quoted for an Exec line, so spaces and specials stay part of the one argument.
QString quotedExecArgument(const QString& path);

} // namespace LoginItem
} // namespace orlentis
