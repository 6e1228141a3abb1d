/*
 * Keeps one compile-time table that pairs each tool's manifest function with its factory, and
 * derives the rest from it. The ids and the registry come from the manifests alone, while the
 * modules come from running the factories once. The table's order therefore carries through to the
 * module list, the registry's input and the ids.
 */
#include "ToolCatalog.h"

#include "DiskTool/FreeUpSpaceTool.h"
#include "ImagesTool/ConvertImagesTool.h"
#include "ImagesTool/OptimizeImagesTool.h"
#include "RecordingTool/RecordScreenTool.h"
#include "VideoTool/VideoToolModule.h"
#include "WindowsTool/WindowManagerTool.h"

namespace orlentis::ToolCatalog {

namespace {

// The catalogue: each tool's manifest, readable without creating the tool,
// and how to create it.
struct Entry {
    const ToolManifest& (*manifest)();
    ToolModule* (*create)();
};

template <typename Tool>
constexpr Entry entry()
{
    // The lambda captures nothing, so it converts to a plain function pointer and the table can be
    // constexpr. A listed tool needs a static staticManifest() and a default constructor.
    return {&Tool::staticManifest, [] { return static_cast<ToolModule*>(new Tool); }};
}

constexpr Entry catalogue[] {
    entry<RecordScreenTool>(),
    entry<ConvertImagesTool>(),
    entry<OptimizeImagesTool>(),
    entry<VideoToolModule>(),
    entry<WindowManagerTool>(),
    entry<FreeUpSpaceTool>(),
};

} // namespace

const QList<ToolModule*>& modules()
{
    // Never released: pages and models of the stateful tools live as long as the process.
    static const QList<ToolModule*> list = [] {
        QList<ToolModule*> made;
        for (const Entry& tool : catalogue)
            made.append(tool.create());
        return made;
    }();
    return list;
}

const ToolRegistry& registry()
{
    static const ToolRegistry built = [] {
        QList<ToolManifest> manifests;
        for (const Entry& tool : catalogue)
            manifests.append(tool.manifest());
        return ToolRegistry(manifests);
    }();
    return built;
}

QStringList toolIDs()
{
    QStringList ids;
    for (const Entry& tool : catalogue)
        ids.append(tool.manifest().id);
    return ids;
}

ToolModule* module(const QList<ToolModule*>& list, const QString& id)
{
    // The first match wins, so of two modules with equal ids the later is never returned.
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
