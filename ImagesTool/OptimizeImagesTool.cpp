/*
 * Describes the tool and builds its page: the manifest holds its id, title, keywords and the
 * accepted PNG and JPEG types, and makeView() puts the view inside a tool page.
 */
#include "ImagesTool/OptimizeImagesTool.h"

#include "ImagesTool/OptimizeImagesView.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/ToolPage.h"

namespace orlentis {

const ToolManifest& OptimizeImagesTool::staticManifest()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ToolManifest manifest {
        "images.optimize",
        "Optimize Images",
        "Smaller PNGs and JPEGs, processed privately on your computer.",
        ToolCategory::images,
        "photo.badge.arrow.down",
        {"compress", "optimize", "jpeg", "png", "jpg", "size", "metadata"},
        {UniformType::png(), UniformType::jpeg()},
        {},
    };
    return manifest;
}

QWidget* OptimizeImagesTool::makeView(const QStringList& initialFiles)
{
    return new ToolPage(manifest(), new OptimizeImagesView(JobEngine::shared(), initialFiles));
}

} // namespace orlentis
