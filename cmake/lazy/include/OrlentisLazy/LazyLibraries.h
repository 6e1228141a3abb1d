// The libraries the program opens on first use (see cmake/LazyLibraries.cmake).
#pragma once

namespace orlentis::lazy {

// Opens every such library the program was built with, so that the first
// recording or conversion does not wait for them. Safe on any thread, and
// beside calls that open them on their own. A library that cannot be opened
// is left for its first call to report. Once exit() has begun it opens
// nothing more.
void openAll();

// Runs openAll() on a thread of its own, once per process. exit() stops it
// after the library it is opening and waits for it, so it may be left
// running whichever way the program ends.
void openAllInBackground();

} // namespace orlentis::lazy
