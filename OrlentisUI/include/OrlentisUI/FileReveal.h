// Showing files in the desktop's file manager ("Show in Folder"), and saying
// so, with the path, where no file manager can show them.
#pragma once

#include <QStringList>
#include <functional>

namespace orlentis {

// Told the path that no file manager could show.
using NoFileManager = std::function<void(const QString& path)>;

// Tells the user in a window of its own: no file manager could show it, and
// where it is (the path can be selected and copied).
void tellNoFileManager(const QString& path);

// Asks the file manager to show `paths` selected (freedesktop FileManager1
// over D-Bus); when no file manager answers, opens the folder of each file.
// Where neither works, `noFileManager` is told each folder. Does nothing
// for an empty list.
void showInFileManager(const QStringList& paths, const NoFileManager& noFileManager);
// The same, telling the user (tellNoFileManager) where it fails.
void revealInFileManager(const QStringList& paths);

// Opens `folder` itself in the file manager (xdg-open); where that fails,
// `noFileManager` is told the folder.
void openInFileManager(const QString& folder, const NoFileManager& noFileManager = tellNoFileManager);

// What a screen reader calls a "Show in Folder" button that shows `what`
// (a file's or a folder's name): "Show Downloads in Folder". Several such
// buttons on a page are told apart so.
QString showInFolderName(const QString& what);

// The distinct folders holding `paths`, in first-seen order.
QStringList containingFolders(const QStringList& paths);

} // namespace orlentis
