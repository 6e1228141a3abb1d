// The application's one list of tool modules, in the order in which the whole
// application treats them, and the tool registry built from it.
#pragma once

#include "OrlentisCore/ToolRegistry.h"
#include "OrlentisUI/ToolModule.h"

#include <QList>

namespace orlentis::ToolCatalog {

// Screen recorder, image converter, image optimizer, video converter, window
// manager, free-up-space; created on first use and kept for the process.
const QList<ToolModule*>& modules();
// Built once from the modules' manifests, in catalogue order, without
// creating the modules.
const ToolRegistry& registry();
// The tools' ids in catalogue order; creates nothing, so it serves before
// the application object exists.
QStringList toolIDs();
// The module whose manifest id equals `id` exactly, or nullptr.
ToolModule* module(const QString& id);
// The same lookup over any module list.
ToolModule* module(const QList<ToolModule*>& modules, const QString& id);
const ToolManifest& manifest(const ToolModule& module);

} // namespace orlentis::ToolCatalog
