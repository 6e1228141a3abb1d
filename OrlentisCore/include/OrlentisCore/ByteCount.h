// Byte counts as people read them in a file manager: decimal units
// ("750 KB", "1.5 MB", "2.25 GB"), as every tool shows file sizes; the
// number in the user's locale ("1,5 MB" under German).
#pragma once

#include <QString>

namespace orlentis {

QString formatByteCount(qint64 bytes);

} // namespace orlentis
