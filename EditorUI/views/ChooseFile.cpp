/*
 * Reduces the dialog's list of chosen paths to one path or none; an empty list is what a cancelled
 * panel gives.
 */
#include "views/ChooseFile.h"

#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/FileDialogs.h"

namespace orlentis {

std::optional<QString> chooseFile(const QList<UniformType>& types, const QString& message, QWidget* parent)
{
    const QStringList chosen = FileDialogs::chooseFiles(parent, message, DropZone::nameFilters(types), false);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace orlentis
