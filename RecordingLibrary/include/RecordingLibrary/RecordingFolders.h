// Where the recorder puts its work: the recordings folder (every new bundle,
// the folder the library lists) and the optional export folder of the
// editor's exports, both per-user settings stored as paths.
#pragma once

#include "OrlentisCore/OutputPolicy.h"

#include <QString>
#include <optional>

namespace orlentis::RecordingFolders {

inline constexpr auto folderKey = "recording.folder";
inline constexpr auto exportFolderKey = "recording.exportFolder";

// "Orlentis" in the user's Videos folder; computed once per process.
QString defaultRecordingsFolder();
// The stored folder, else the default one. Reads the settings on every call; any thread.
QString recordingsFolder();
// The stored export folder; absent means next to the recording.
std::optional<QString> exportFolder();

void setRecordingsFolder(const QString& folder);
// Absent removes the key.
void setExportFolder(const std::optional<QString>& folder);

// Into the export folder when one is set, else next to the recording; the
// recordings folder (read now) is the fallback either way.
OutputPolicy exportPolicy();

} // namespace orlentis::RecordingFolders
