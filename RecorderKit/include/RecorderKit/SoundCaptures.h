// The system-sound and microphone streams of a recording, whichever source
// fills its screen track.
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/PulseAudio.h"
#include "RecorderKit/TrackWriter.h"

#include <exception>
#include <functional>
#include <memory>

namespace orlentis {

class SoundCaptures {
public:
    // Prepares a stream per writer given; `onFailure` hears of a sound server
    // that fails later, from a capture thread.
    SoundCaptures(const StreamConfiguration& configuration, TrackWriter* system, TrackWriter* microphone,
        std::function<void(std::exception_ptr)> onFailure);
    // Connects both (throws SoundServerError).
    void start();
    void stop();

private:
    std::unique_ptr<pulse::Capture> m_system;
    std::unique_ptr<pulse::Capture> m_microphone;
};

} // namespace orlentis
