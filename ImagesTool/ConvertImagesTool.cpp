/*
 * Describes the image conversion tool to the application and builds its page on the shared job
 * engine.
 */
#include "ImagesTool/ConvertImagesTool.h"

#include "ImagesTool/ConvertImagesView.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/ToolPage.h"

namespace orlentis {

const ToolManifest& ConvertImagesTool::staticManifest()
{
    // Built on the first call and kept until exit, so the returned reference stays valid and its
    // id is the same for submitting jobs and listing them.
    static const ToolManifest manifest {
        "images.convert",
        "Convert Images",
        "Convert and resize images in batch: PNG, JPEG, HEIC, TIFF, WebP.",
        ToolCategory::images,
        "photo.on.rectangle.angled",
        {"png", "jpeg", "jpg", "heic", "tiff", "webp", "resize", "format"},
        {UniformType::image()},
        {},
    };
    return manifest;
}

QWidget* ConvertImagesTool::makeView(const QStringList& initialFiles)
{
    return new ToolPage(manifest(), new ConvertImagesView(JobEngine::shared(), initialFiles));
}

} // namespace orlentis
