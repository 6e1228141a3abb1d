#include "ImagesTool/ConvertImagesTool.h"

#include <QLabel>

namespace orlentis {

const ToolManifest& ConvertImagesTool::staticManifest()
{
    static const ToolManifest manifest{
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

QWidget* ConvertImagesTool::makeView(const QStringList&)
{
    // Until the tool's page lands: its title and summary.
    auto* label = new QLabel(manifest().title + "\n\n" + manifest().summary);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orlentis
