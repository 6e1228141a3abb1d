// How much memory the process holds, and how it gives memory back to the
// system. The C library keeps what its worker threads free for reuse: with
// its default rule, once a picture buffer of a few megabytes has been freed
// it serves every later buffer of that size from the freeing thread's own
// pool, and those pools never shrink, so each editor that opens and closes
// leaves tens of megabytes behind.
#pragma once

#include <QString>

namespace orlentis::ProcessMemory {

// Buffers of a megabyte and more (pictures, decoded frames, sound blocks) are
// mapped for themselves and unmapped when freed. Call once, early in main().
void configure();

// Gives the free pages of every pool back to the system, for instance after
// a window that held large buffers has closed. Cheap; any thread.
void returnFreedMemory();

// The memory this process can count on, in bytes: what the system reports
// available (MemAvailable, else all of its memory), and no more than the
// limit of any control group the process runs in or under (cgroup v2
// memory.max, v1 memory.limit_in_bytes). Read from the files under `root`,
// the file system's root but in tests; 0 when none of them can be read.
qint64 availableMemory(const QString& root = QStringLiteral("/"));

// A process's resident size now ("VmRSS" of /proc/PID/status), in bytes;
// 0 when it cannot be read, as once the process is gone.
qint64 residentBytes(const QString& process = QStringLiteral("self"));
// The peak of this process's resident size ("VmHWM"), in bytes; 0 when it
// cannot be read.
qint64 peakResidentBytes();
// Starts this process's peak anew from its resident size now (Linux 4.0
// on); false when the system refuses.
bool restartPeakResidentBytes();

// What the process may hold while a large-file batch runs unless told
// otherwise (see BatchMemoryBudget): half of the available memory, leaving
// the rest to the desktop and to our estimates' errors; 1 GiB when nothing
// is known.
qint64 defaultBatchBudget(const QString& root = QStringLiteral("/"));

} // namespace orlentis::ProcessMemory
