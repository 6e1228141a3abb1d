#include "editor/views/ChooseFile.h"

#include <QFileDialog>
#include <QMimeDatabase>

namespace orlentis {
namespace {

// "*.png *.jpg …" for every MIME type of the database that is of one of the types.
QString nameFilter(const QList<UniformType>& types)
{
    QStringList patterns;
    for (const QMimeType& mime : QMimeDatabase().allMimeTypes()) {
        for (const QString& suffix : mime.suffixes()) {
            const std::optional<UniformType> type = UniformType::fromExtension(suffix);
            if (!type)
                continue;
            for (const UniformType& wanted : types) {
                if (type->conformsTo(wanted)) {
                    patterns << QStringLiteral("*.") + suffix;
                    break;
                }
            }
        }
    }
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

} // namespace

std::optional<QString> chooseFile(const QList<UniformType>& types, const QString& message, QWidget* parent)
{
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QString filter = nameFilter(types);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace orlentis
