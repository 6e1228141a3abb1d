// Handing a recording bundle to its editor window: at most one window per
// bundle, brought to the front when asked again. Until the editor exists the
// recordings library stands in for it, showing the recording selected.
#pragma once

#include <QString>
#include <functional>

namespace orlentis::EditorWindows {

using Opener = std::function<void(const QString& bundle)>;

// Main thread; reports nothing to its caller.
void open(const QString& bundle);

// Replaces how bundles are opened (the editor, or a test); an empty opener
// restores the stand-in.
void setOpener(Opener opener);

// Whether an editor window shows `bundle`; the editor installs how to tell
// (until then no bundle is open in one).
bool isOpen(const QString& bundle);
void setOpenCheck(std::function<bool(const QString& bundle)> check);

// The bundle path as windows are keyed by it: absolute, clean, no trailing slash.
QString standardized(const QString& bundle);

} // namespace orlentis::EditorWindows
