// The interface every tool implements; the shell reaches tools only through it.
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <QStringList>

class QWidget;

namespace orlentis {

class ToolModule {
public:
    virtual ~ToolModule() = default;

    // The tool's identity and offer; the same value every time.
    virtual const ToolManifest& manifest() const = 0;
    // True while quitting or relaunching would interrupt the tool's work.
    virtual bool isBusy() const { return false; }
    // A new page for the tool, starting with `initialFiles` (local paths).
    // The caller owns the returned widget.
    virtual QWidget* makeView(const QStringList& initialFiles) = 0;
    // Called once on the main thread after the main window's first picture,
    // before the files of the launch are offered.
    virtual void applicationDidLaunch() { }
    // Files the desktop asks us to open; true when the tool took them.
    virtual bool open(const QStringList& files) { return false; }
    // The tool's section of the settings page, or nullptr. The caller owns it.
    virtual QWidget* makeSettingsView() { return nullptr; }
};

} // namespace orlentis
