// The launch sequence and the hand-over of files opened from outside.
#pragma once

#include <QList>
#include <QStringList>

namespace orlentis {

class ToolModule;

namespace AppDelegate {

// Runs once when launching has finished, in this order: the application icon,
// the job engine's output policy from the settings, every tool's launch hook
// in catalogue order, the update layer's start, the taskbar presence policy.
void finishLaunching();

void runLaunchHooks(const QList<ToolModule*>& modules);
// Offers the whole list to each module in order until one takes it; an empty
// list is offered to nobody. True when a module took it.
bool offerOpenedFiles(const QList<ToolModule*>& modules, const QStringList& files);

} // namespace AppDelegate
} // namespace orlentis
