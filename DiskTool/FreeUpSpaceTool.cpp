#include "DiskTool/FreeUpSpaceTool.h"

#include <QLabel>

namespace orlentis {

const ToolManifest& FreeUpSpaceTool::staticManifest()
{
    static const ToolManifest manifest{
        "files.free-up-space",
        "Free Up Space",
        "Clear caches, logs, build data and large files you no longer need.",
        ToolCategory::files,
        "sparkles",
        {"clean", "cleaner", "cache", "logs", "trash", "storage", "disk", "derived data", "junk"},
        {},
        {},
    };
    return manifest;
}

QWidget* FreeUpSpaceTool::makeView(const QStringList&)
{
    // Until the tool's page lands: its title and summary.
    auto* label = new QLabel(manifest().title + "\n\n" + manifest().summary);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orlentis
