#include "OrlentisUI/FileDialogs.h"

#include "OrlentisCore/FolderListing.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace orlentis::FileDialogs {
namespace {

// The last folder chosen in during this run; empty before the first choice.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

// The chosen paths that are text. A platform dialog hands over URLs, and a
// path that is not text would come back as a look-alike naming another
// file: it is left out, and said.
QStringList chosenPaths(QFileDialog& dialog, QWidget* parent)
{
    qsizetype leftOut = 0;
    const QStringList paths = textLocalPaths(dialog.selectedUrls(), &leftOut);
    if (leftOut > 0)
        QMessageBox::warning(parent, dialog.windowTitle(), leftOutSentence(leftOut));
    return paths;
}

} // namespace

QString startFolder()
{
    const QString& last = lastFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void remember(const QString& chosenPath)
{
    const QFileInfo chosen(chosenPath);
    lastFolder() = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
}

QStringList chooseFiles(QWidget* parent, const QString& title, const QStringList& nameFilters, bool several)
{
    QFileDialog dialog(parent, title, startFolder());
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = chosenPaths(dialog, parent);
    if (!files.isEmpty())
        remember(files.first());
    return files;
}

std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& start, const QString& acceptLabel)
{
    QFileDialog dialog(parent, title, start.isEmpty() ? startFolder() : start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList folders = chosenPaths(dialog, parent);
    if (folders.isEmpty())
        return std::nullopt;
    remember(folders.first());
    return folders.first();
}

} // namespace orlentis::FileDialogs
