// A raised priority for the threads a recording cannot let wait: those that
// grab and encode its pictures. A busy machine starves work at ordinary
// priority, and a picture thread that falls behind loses seconds of the
// recording; a negative nice level, as desktop media programs take, puts
// them ahead of ordinary work without real-time scheduling, which an
// encoder that runs flat out could use to lock the machine up.
#pragma once

namespace orlentis {

// The nice level of a recording's picture threads.
constexpr int pictureThreadNice = -11;

// Raises the calling thread to pictureThreadNice (never lowers it): directly
// where the process may (CAP_SYS_NICE, RLIMIT_NICE), else through
// RealtimeKit on the system bus. Threads it starts from then on take the
// same level, as Linux hands a thread's nice level to the threads it makes.
// Nothing restores it: call it only on a thread that ends with its work,
// never on a pool's, whose next job would keep the level. Returns whether
// the thread now runs at that level; where neither way is allowed it stays
// as it was, with a debug line (orlentis.priority) saying why.
bool raisePictureThreadPriority();

} // namespace orlentis
