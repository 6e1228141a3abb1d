#include "WindowsTool/WindowManagerTool.h"

#include <QLabel>

namespace orlentis {

const ToolManifest& WindowManagerTool::staticManifest()
{
    static const ToolManifest manifest{
        "windows.window-manager",
        "Window Manager",
        "Snap, resize and move windows with keyboard shortcuts.",
        ToolCategory::windows,
        "rectangle.split.2x2",
        {"snap", "tile", "resize", "move", "split", "maximize", "center", "display", "shortcut"},
        {},
        {Permission::accessibility},
    };
    return manifest;
}

QWidget* WindowManagerTool::makeView(const QStringList&)
{
    // Until the tool's page lands: its title and summary.
    auto* label = new QLabel(manifest().title + "\n\n" + manifest().summary);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orlentis
