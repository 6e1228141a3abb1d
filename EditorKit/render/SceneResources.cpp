// Loading a recording's pointer track and cursor pictures (see SceneResources.h).
#include "EditorKit/render/SceneResources.h"

#include "render/PictureFile.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/EventsFile.h"

namespace orlentis {

// The pointer track must be built first, since the loop below asks it for the shape IDs.
SceneResources::SceneResources(const OpenedRecording& recording)
    : pointer(recording)
{
    const QString folder = BundlePath::of(recording.bundle, EventsFile::cursorsFolder);
    for (const QString& id : pointer.shapeIDs()) {
        // IDs come from the recording and become file names, so one that isn't a plain name is
        // skipped.
        if (!BundlePath::isPlainName(id))
            continue;
        const std::optional<QString> file = BundlePath::inside(folder, id + QStringLiteral(".png"));
        if (!file)
            continue;
        // A picture that fails to load leaves its ID out of the map without failing the rest.
        if (std::shared_ptr<const render::Canvas> picture = render::loadPicture(*file))
            cursorImages.insert(id, std::move(picture));
    }
}

} // namespace orlentis
