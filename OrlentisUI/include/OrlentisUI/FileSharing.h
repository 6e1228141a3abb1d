// Handing a finished file to other programs: onto the clipboard as a file,
// so pasting in a file manager or a chat pastes the file itself, and "Open
// With…", the desktop's chooser of an application for the file.
#pragma once

#include <QStringList>

class QMimeData;

namespace orlentis {

// The clipboard form of files: their file URLs (text/uri-list) and the
// copied-files form that GNOME-family file managers paste from.
QMimeData* fileClipboardData(const QStringList& paths);
// Replaces the clipboard's content with `paths` as files.
void copyFilesToClipboard(const QStringList& paths);

// Asks the desktop portal to let the user choose an application for the
// file; without a portal, opens it in the default application.
void openWithChooser(const QString& path);

} // namespace orlentis
