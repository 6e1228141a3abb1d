#include "ToolCatalog.h"

#include "DiskTool/FreeUpSpaceTool.h"
#include "ImagesTool/ConvertImagesTool.h"
#include "ImagesTool/OptimizeImagesTool.h"
#include "RecordingTool/RecordScreenTool.h"
#include "VideoTool/VideoToolModule.h"
#include "WindowsTool/WindowManagerTool.h"

namespace orlentis::ToolCatalog {

const QList<ToolModule*>& modules()
{
    // Never released: pages and models of the stateful tools live as long as the process.
    static const QList<ToolModule*> list {
        new RecordScreenTool,
        new ConvertImagesTool,
        new OptimizeImagesTool,
        new VideoToolModule,
        new WindowManagerTool,
        new FreeUpSpaceTool,
    };
    return list;
}

const ToolRegistry& registry()
{
    static const ToolRegistry built = [] {
        QList<ToolManifest> manifests;
        for (ToolModule* tool : modules())
            manifests.append(manifest(*tool));
        return ToolRegistry(manifests);
    }();
    return built;
}

ToolModule* module(const QList<ToolModule*>& list, const QString& id)
{
    for (ToolModule* tool : list) {
        if (tool->manifest().id == id)
            return tool;
    }
    return nullptr;
}

ToolModule* module(const QString& id)
{
    return module(modules(), id);
}

const ToolManifest& manifest(const ToolModule& tool)
{
    return tool.manifest();
}

} // namespace orlentis::ToolCatalog
