// The player's sound through PipeWire itself (see SoundOutput.h).
#pragma once

#include "MediaKit/SoundOutput.h"

#include <QByteArray>

namespace orlentis {

// A stream to the default output of the PipeWire daemon at `socket` (an
// absolute path; empty: the daemon PipeWire's own settings name), or nothing
// when none answers (or the process has no descriptor left for its writer's
// wake-up).
std::unique_ptr<SoundOutput> pipeWireSoundOutput(const QByteArray& socket, const QByteArray& application);

} // namespace orlentis
