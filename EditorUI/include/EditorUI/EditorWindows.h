// Handing a recording bundle to its editor window: at most one window per
// bundle (keyed by its canonical path, so links and "." or ".." never give a
// bundle two editors writing over each other), brought to the front when
// asked again. Each window has its own undo history and loads its editor
// model when it opens; closing it ends the model but not the editor's jobs.
#pragma once

#include "EditorUI/EditorServices.h"
#include "OrlentisCore/Error.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace orlentis {
class EditorModel;
}

namespace orlentis::EditorWindows {

using Opener = std::function<void(const QString& bundle)>;

// Main thread; reports nothing to its caller.
void open(const QString& bundle);

// Replaces how bundles are opened (a test); an empty opener restores the
// editor windows.
void setOpener(Opener opener);

// Whether an editor window shows `bundle`; a test may install its own answer.
bool isOpen(const QString& bundle);
void setOpenCheck(std::function<bool(const QString& bundle)> check);

// The bundle path as callers pass it on: absolute, clean, no trailing slash.
QString standardized(const QString& bundle);
// The registry's key: the canonical path (links resolved) when the bundle
// exists, else the standardized one.
QString key(const QString& bundle);

// The body of an editor window once its model has loaded; without one the
// window shows a plain stand-in.
using ViewFactory = std::function<QWidget*(EditorModel& model, QWidget* parent)>;
void setViewFactory(ViewFactory factory);
const ViewFactory& viewFactory();

// The services each new window's model gets; EditorServices::standard()
// unless replaced (the application adds its presets, tests their fakes).
void setServicesFactory(std::function<EditorServices()> factory);
EditorServices makeServices();

// The open window of a bundle, or null.
QWidget* window(const QString& bundle);
int windowCount();
// Asks every editor window to close, as when the application quits; false
// when one stays open (its last changes could not be saved and it asks the
// user about them).
bool closeAll();
// Closes every editor window without asking, for an ending no one can
// answer (a termination signal): changes whose save failed are saved once
// more, and every window closes whatever the outcome. Returns the bundles
// whose last changes are lost, each with why.
struct LostChanges {
    QString bundle;
    FileError reason;
};
std::vector<LostChanges> closeAllWithoutAsking();

// Where a window goes: `bounds` is the screen's free area inset by 24
// points; a restored `frame` is never smaller than `initial` and lies inside
// the bounds.
QRect fittedFrame(const QRect& bounds, const QRect& frame, const QSize& initial);
// The bounds for a screen's free area (an empty one: 1440 × 900 at the origin).
QRect windowBounds(const QRect& available);
QSize initialSize(const QRect& bounds);

} // namespace orlentis::EditorWindows
