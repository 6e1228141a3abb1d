#include "RecorderKit/SoundCaptures.h"

#include <algorithm>

namespace orlentis {

SoundCaptures::SoundCaptures(const StreamConfiguration& configuration, TrackWriter* system, TrackWriter* microphone,
    std::function<void(std::exception_ptr)> onFailure)
{
    auto failed = [onFailure](const SoundServerError& e) {
        if (onFailure)
            onFailure(std::make_exception_ptr(e));
    };
    if (system) {
        m_system = std::make_unique<pulse::Capture>(
            pulse::systemSoundDevice, configuration.channelCount, [system](MediaSample s) { system->append(s); }, failed);
    }
    if (microphone) {
        int channels = 2;
        for (const auto& source : pulse::inputSources()) {
            if (source.name == configuration.microphoneCaptureDeviceID)
                channels = std::clamp(source.channels, 1, 2);
        }
        m_microphone = std::make_unique<pulse::Capture>(
            configuration.microphoneCaptureDeviceID, channels, [microphone](MediaSample s) { microphone->append(s); }, failed);
    }
}

void SoundCaptures::start()
{
    if (m_system)
        m_system->start();
    if (m_microphone)
        m_microphone->start();
}

void SoundCaptures::stop()
{
    if (m_system)
        m_system->stop();
    if (m_microphone)
        m_microphone->stop();
}

} // namespace orlentis
