#include "ImagesTool/OptimizeImagesTool.h"

#include <QLabel>

namespace orlentis {

const ToolManifest& OptimizeImagesTool::staticManifest()
{
    static const ToolManifest manifest{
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

QWidget* OptimizeImagesTool::makeView(const QStringList&)
{
    // Until the tool's page lands: its title and summary.
    auto* label = new QLabel(manifest().title + "\n\n" + manifest().summary);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orlentis
