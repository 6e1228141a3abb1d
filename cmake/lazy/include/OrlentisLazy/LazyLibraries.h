// The libraries the program opens on first use (see cmake/LazyLibraries.cmake).
#pragma once

namespace orlentis::lazy {

// Opens every such library the program was built with, so that the first
// recording or conversion does not wait for them. Safe on any thread, and
// beside calls that open them on their own. A library that cannot be opened
// is left for its first call to report.
void openAll();

} // namespace orlentis::lazy
