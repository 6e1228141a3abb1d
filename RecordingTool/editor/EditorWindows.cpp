/*
 * Sends a bundle to the installed opener or, while there is none, to the recordings library. Paths
 * go through standardized() before a hook or the library sees them, so "a/../b.orrec" and
 * "b.orrec" name the same bundle.
 */
#include "RecordingTool/editor/EditorWindows.h"

#include "RecordingTool/library/RecordingsWindow.h"

#include <QDir>
#include <QFileInfo>

namespace orlentis::EditorWindows {
namespace {

// Returns a reference so that setOpener() can assign to it; the static is constructed on first
// use.
Opener& installedOpener()
{
    static Opener opener;
    return opener;
}

std::function<bool(const QString&)>& openCheck()
{
    static std::function<bool(const QString&)> check;
    return check;
}

void showInLibrary(const QString& bundle)
{
    const QString path = standardized(bundle);
    // Read before RecordingsWindow::open(), after which an existing window could not be told from
    // a new one.
    const bool wasOpen = RecordingsWindow::current() != nullptr;
    RecordingsWindow* window = RecordingsWindow::open(QFileInfo(path).absolutePath(), path);
    // An open window lists what it found earlier: look again for a new recording.
    if (wasOpen)
        window->library()->reload();
}

} // namespace

void open(const QString& bundle)
{
    if (installedOpener())
        installedOpener()(standardized(bundle));
    else
        showInLibrary(bundle);
}

void setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

bool isOpen(const QString& bundle)
{
    return openCheck() && openCheck()(standardized(bundle));
}

void setOpenCheck(std::function<bool(const QString& bundle)> check)
{
    openCheck() = std::move(check);
}

QString standardized(const QString& bundle)
{
    return QDir::cleanPath(QFileInfo(bundle).absoluteFilePath());
}

} // namespace orlentis::EditorWindows
