// The names of a recording's tracks, shared by the recorder that writes them
// and everything that reads a bundle. A track's movie file is its name plus ".mov".
#pragma once

#include <QString>

namespace orlentis::TrackName {

inline const QString screen = QStringLiteral("screen");
inline const QString system = QStringLiteral("system");
inline const QString mic = QStringLiteral("mic");
inline const QString camera = QStringLiteral("camera");
// "screen" → "screen.mov"
inline QString fileName(const QString& track) { return track + QStringLiteral(".mov"); }

} // namespace orlentis::TrackName
