// The launch sequence and the hand-over of files opened from outside.
#pragma once

#include <QList>
#include <QStringList>

namespace orlentis {

class ToolModule;

namespace AppDelegate {

// Runs once when launching has finished, before the main window is shown, in
// this order: the permission help, the job engine's output policy from the
// settings, the taskbar presence policy.
void finishLaunching();
// Runs once after the main window's first picture: the application icon,
// every tool's launch hook in catalogue order, the update layer's start, and
// the opening of the lazily loaded libraries in the background.
void startServices();

void runLaunchHooks(const QList<ToolModule*>& modules);
// Offers the whole list to each module in order until one takes it; an empty
// list is offered to nobody. True when a module took it.
bool offerOpenedFiles(const QList<ToolModule*>& modules, const QStringList& files);

} // namespace AppDelegate
} // namespace orlentis
