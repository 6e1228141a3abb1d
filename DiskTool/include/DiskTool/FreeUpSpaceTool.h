// The Free Up Space tool as the shell sees it: its manifest, its page and the
// one model that keeps findings, choices, scans and results for the whole run.
#pragma once

#include "OrlentisUI/ToolModule.h"

#include <memory>

namespace orlentis {

class FreeUpSpaceModel;

class FreeUpSpaceTool : public ToolModule {
public:
    // The standard categories of the user's home folder; nothing is measured yet.
    FreeUpSpaceTool();
    ~FreeUpSpaceTool() override;

    // Built once; readable without creating the tool.
    static const ToolManifest& staticManifest();

    const ToolManifest& manifest() const override { return staticManifest(); }
    // The page over the tool's model; the files are ignored (the tool takes none).
    QWidget* makeView(const QStringList& initialFiles) override;

    FreeUpSpaceModel& model() const { return *m_model; }

private:
    const std::unique_ptr<FreeUpSpaceModel> m_model;
};

} // namespace orlentis
