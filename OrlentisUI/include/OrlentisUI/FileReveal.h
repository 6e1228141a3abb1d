// Showing files in the desktop's file manager ("Show in Folder").
#pragma once

#include <QStringList>

namespace orlentis {

// Asks the file manager to show `paths` selected (freedesktop FileManager1
// over D-Bus); when no file manager answers, opens the folder of each file.
// Does nothing for an empty list.
void revealInFileManager(const QStringList& paths);

// The distinct folders holding `paths`, in first-seen order.
QStringList containingFolders(const QStringList& paths);

} // namespace orlentis
