#include "editor/presets/BackgroundPresetImage.h"

#include <QDir>
#include <QFileInfo>

namespace orlentis::BackgroundPresetImage {
namespace {

QString folderPrefix(const QString& bundle)
{
    return QDir::cleanPath(bundle) + QLatin1Char('/');
}

bool isImage(const Background& background)
{
    return background.fill.kind == Background::Fill::Kind::image && !background.fill.path.isEmpty();
}

// <some bundle>.orrec/backgrounds/<file>: where the editor keeps imported images.
bool isImportedImage(const QString& absolutePath)
{
    const QFileInfo file(absolutePath);
    const QFileInfo folder(file.path());
    return folder.fileName() == QLatin1String("backgrounds") && QFileInfo(folder.path()).suffix() == QLatin1String("orrec");
}

} // namespace

Background storedForm(const Background& background, const QString& bundle)
{
    if (!isImage(background) || background.fill.path.startsWith(QLatin1Char('/')))
        return background;
    const QString absolute = QDir::cleanPath(Background::imagePath(background.fill.path, bundle));
    // A path that climbs out of its bundle is not made into a file name
    // anywhere else; it stays as the edit holds it.
    if (!absolute.startsWith(folderPrefix(bundle)))
        return background;
    Background stored = background;
    stored.fill.path = absolute;
    return stored;
}

Background forBundle(const Background& preset, const QString& bundle, const ImageImport& import)
{
    if (!isImage(preset) || !preset.fill.path.startsWith(QLatin1Char('/')))
        return preset;
    const QString absolute = QDir::cleanPath(preset.fill.path);
    Background result = preset;
    const QString prefix = folderPrefix(bundle);
    if (absolute.startsWith(prefix))
        result.fill.path = absolute.mid(prefix.size());
    else if (isImportedImage(absolute))
        result.fill.path = import(absolute);
    return result;
}

} // namespace orlentis::BackgroundPresetImage
