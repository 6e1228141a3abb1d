/*
 * Runs a modal dialog for one existing file and returns its path, or nothing when it is cancelled
 * or ends without a selection.
 */
#include "editor/views/ChooseFile.h"

#include "OrlentisUI/DropZone.h"

#include <QFileDialog>

namespace orlentis {

std::optional<QString> chooseFile(const QList<UniformType>& types, const QString& message, QWidget* parent)
{
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = DropZone::nameFilters(types);
    // With no filters for the types, the dialog keeps its default.
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace orlentis
