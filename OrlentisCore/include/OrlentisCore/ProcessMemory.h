// How the process gives memory back to the system. The C library keeps what
// its worker threads free for reuse: with its default rule, once a picture
// buffer of a few megabytes has been freed it serves every later buffer of
// that size from the freeing thread's own pool, and those pools never shrink,
// so each editor that opens and closes leaves tens of megabytes behind.
#pragma once

namespace orlentis::ProcessMemory {

// Buffers of a megabyte and more (pictures, decoded frames, sound blocks) are
// mapped for themselves and unmapped when freed. Call once, early in main().
void configure();

// Gives the free pages of every pool back to the system, for instance after
// a window that held large buffers has closed. Cheap; any thread.
void returnFreedMemory();

} // namespace orlentis::ProcessMemory
