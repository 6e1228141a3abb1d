// The shell's own preferences in the settings store: where converted files go,
// the output folder, and whether the application always keeps its taskbar
// presence; and the job engine's output policy derived from them.
#pragma once

#include "OrlentisCore/OutputPolicy.h"

#include <QString>

namespace orlentis {

class JobEngine;

namespace OutputPreferences {

inline constexpr auto destinationKey = "output.destination";
inline constexpr auto folderKey = "output.folder";

// False only when the stored destination is exactly "folder".
bool nextToInput();
// The stored folder, else ~/Downloads/Orlentis (not created here).
QString folder();
// Next to the input or in the folder, with the folder as fallback either way.
OutputPolicy policy();

// Store the value, then give `engine` (the shared engine by default) the new policy.
void setDestination(bool nextToInput, JobEngine* engine = nullptr);
void setFolder(const QString& folder, JobEngine* engine = nullptr);

} // namespace OutputPreferences

namespace DockPreferences {

inline constexpr auto alwaysShowKey = "dock.alwaysShow";

bool alwaysShow();
void setAlwaysShow(bool alwaysShow);

} // namespace DockPreferences

} // namespace orlentis
