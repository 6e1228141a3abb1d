// Handing a recording to the editor from below it: the library's cards and
// the recorder's last-recording card open a bundle in its editor window,
// but the editor sits above both. The tool module that joins them installs
// the editor windows' opener when it is made; until then (and in tests that
// install none) a bundle handed over goes nowhere.
#pragma once

#include <QString>
#include <functional>

namespace orlentis::EditorHandoff {

using Opener = std::function<void(const QString& bundle)>;

// Main thread; reports nothing to its caller.
void open(const QString& bundle);
// Replaces the opener; an empty one hands nothing on.
void setOpener(Opener opener);

} // namespace orlentis::EditorHandoff
