// The Window Manager tool as the shell sees it: its manifest, its page, and
// the process's one window manager, started when launching has finished.
#pragma once

#include "OrlentisUI/ToolModule.h"

#include <memory>

namespace orlentis {

class WindowManager;

class WindowManagerTool : public ToolModule {
public:
    // Creates the manager, which loads the stored shortcut settings but
    // registers nothing yet.
    WindowManagerTool();
    // Takes a manager made elsewhere (tests).
    explicit WindowManagerTool(std::unique_ptr<WindowManager> manager);
    ~WindowManagerTool() override;

    // Built once; readable without creating the tool.
    static const ToolManifest& staticManifest();

    const ToolManifest& manifest() const override { return staticManifest(); }
    // The page over the manager; the files are ignored.
    QWidget* makeView(const QStringList& initialFiles) override;
    // Starts the manager: follows application switches, registers hot keys.
    void applicationDidLaunch() override;

    WindowManager& manager() const { return *m_manager; }

private:
    std::unique_ptr<WindowManager> m_manager;
};

} // namespace orlentis
