// The application's open panels for files and folders. Each starts in the
// folder last chosen in any of them during this run, else in the home
// folder: never in the process's working folder, which for an application
// started from the desktop is wherever the launcher happened to be.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace orlentis::FileDialogs {

// Where the next panel opens: the last folder chosen in, else the home folder.
QString startFolder();
// Takes the folder of a chosen file, or a chosen folder itself, as the next start.
void remember(const QString& chosenPath);

// Existing files, one or several, of the given name filters ("Images (*.png
// *.jpg)"; none: any file). Empty when cancelled.
QStringList chooseFiles(QWidget* parent, const QString& title, const QStringList& nameFilters, bool several);
// An existing folder; `start` (when not empty) is where the panel opens
// instead of startFolder(); `acceptLabel` (when not empty) names the button.
std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& start = {},
    const QString& acceptLabel = {});

} // namespace orlentis::FileDialogs
