#include "OrlentisUI/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace orlentis::FileDialogs {
namespace {

// The last folder chosen in during this run; empty before the first choice.
QString& lastFolder()
{
    static QString folder;
    return folder;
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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QStringList files = dialog.selectedFiles();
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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString folder = dialog.selectedFiles().first();
    remember(folder);
    return folder;
}

} // namespace orlentis::FileDialogs
