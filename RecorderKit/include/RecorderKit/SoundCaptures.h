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
    // What happened to a track's device while recording, in a sentence for
    // people, at a host-clock time.
    using IncidentHandler = std::function<void(const QString& track, double hostTime, const QString& what)>;

    // Prepares a stream per writer given; `onFailure` hears of a sound server
    // that fails later, `onIncident` of a device that went away or one
    // followed in its place, or of sound a stream lost, each from a capture
    // thread.
    SoundCaptures(const StreamConfiguration& configuration, TrackWriter* system, TrackWriter* microphone,
        std::function<void(std::exception_ptr)> onFailure, IncidentHandler onIncident = {});
    // Connects both (throws SoundServerError).
    void start();
    // With `heardUntil` (host clock), waits for the sound heard until then
    // (Capture::stop).
    void stop(std::optional<double> heardUntil = std::nullopt);

    // The sentence for a change of the system sound's device or the microphone's.
    static QString incident(const pulse::Capture::DeviceChange& change, bool systemSound);
    // The sentence for sound a track's stream lost.
    static QString incident(const pulse::Capture::Hole& hole, bool systemSound);

private:
    std::unique_ptr<pulse::Capture> m_system;
    std::unique_ptr<pulse::Capture> m_microphone;
};

} // namespace orlentis
