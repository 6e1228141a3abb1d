// The player's sound through PulseAudio (see SoundOutput.h).
#include "RecordingTool/editor/SoundOutput.h"

namespace orlentis {

std::unique_ptr<SoundOutput> SoundOutput::pulseAudio()
{
    return nullptr;
}

} // namespace orlentis
