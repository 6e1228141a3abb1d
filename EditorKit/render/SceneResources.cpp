// Loading a recording's pointer track and cursor pictures (see SceneResources.h).
#include "EditorKit/render/SceneResources.h"

#include "EditorKit/render/PictureFile.h"

#include <QDir>

namespace orlentis {

SceneResources::SceneResources(const QString& bundle, const RecordingManifest& manifest)
    : pointer(bundle, manifest)
{
    const QString folder = QDir(bundle).filePath(QStringLiteral("cursors"));
    for (const QString& id : pointer.shapeIDs()) {
        const std::optional<QString> file = render::fileInside(folder, id + QStringLiteral(".png"), true);
        if (!file || !RecordingManifest::isPlainFileName(id))
            continue;
        if (std::shared_ptr<const render::Canvas> picture = render::loadPicture(*file))
            cursorImages.insert(id, std::move(picture));
    }
}

} // namespace orlentis
