/*
 * Describes the free-up-space tool to the application and makes its views, which all share the one
 * model held by the tool, and with it the findings, the choices and any running work.
 */
#include "DiskTool/FreeUpSpaceTool.h"

#include "FreeUpSpaceModel.h"
#include "FreeUpSpaceView.h"
#include "OrlentisCore/JobEngine.h"

namespace orlentis {

FreeUpSpaceTool::FreeUpSpaceTool()
    : m_model(std::make_unique<FreeUpSpaceModel>())
{
}

FreeUpSpaceTool::~FreeUpSpaceTool() = default;

const ToolManifest& FreeUpSpaceTool::staticManifest()
{
    static const ToolManifest manifest {
        "files.free-up-space",
        "Free Up Space",
        "Clear caches, logs, package downloads and large files you no longer need.",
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
    // The view only refers to the model, so it must not outlive this tool.
    return new FreeUpSpaceView(JobEngine::shared(), *m_model);
}

} // namespace orlentis
