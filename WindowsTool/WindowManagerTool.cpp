// The Window Manager tool module.
#include "WindowsTool/WindowManagerTool.h"

#include "OrlentisUI/ToolPage.h"
#include "WindowsTool/WindowManager.h"
#include "WindowManagerView.h"

namespace orlentis {

// Hands the shell the tool's manifest, its page and the one window manager it owns; the manager is
// created along with the tool, but hot keys are registered only once applicationDidLaunch() starts
// it.
WindowManagerTool::WindowManagerTool()
    : WindowManagerTool(std::make_unique<WindowManager>())
{
}

WindowManagerTool::WindowManagerTool(std::unique_ptr<WindowManager> manager)
    : m_manager(std::move(manager))
{
}

// Defaulted here, where WindowManager is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
WindowManagerTool::~WindowManagerTool() = default;

const ToolManifest& WindowManagerTool::staticManifest()
{
    static const ToolManifest manifest {
        "windows.window-manager",
        "Window Manager",
        "Snap, resize and move the front window with keyboard shortcuts.",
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
    return new ToolPage(manifest(), new WindowManagerView(*m_manager));
}

void WindowManagerTool::applicationDidLaunch()
{
    m_manager->start();
}

} // namespace orlentis
