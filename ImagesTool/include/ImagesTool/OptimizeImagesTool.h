// The Optimize Images tool as the shell sees it: its manifest and its page.
#pragma once

#include "OrlentisUI/ToolModule.h"

namespace orlentis {

class OptimizeImagesTool : public ToolModule {
public:
    // Built once; readable without creating the tool.
    static const ToolManifest& staticManifest();

    const ToolManifest& manifest() const override { return staticManifest(); }
    QWidget* makeView(const QStringList& initialFiles) override;
};

} // namespace orlentis
