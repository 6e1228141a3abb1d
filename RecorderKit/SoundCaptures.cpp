/*
 * Records system sound and the microphone through up to two independent captures, each present
 * only if its track writer was given. Samples go from a capture straight to its writer, while
 * device changes and holes are turned into sentences and passed to the incident handler with the
 * track's name and time. Both captures share one failure handler.
 */
#include "RecorderKit/SoundCaptures.h"
#include "OrlentisCore/NumberText.h"

#include <algorithm>
#include <thread>

namespace orlentis {

QString SoundCaptures::incident(const pulse::Capture::DeviceChange& change, bool systemSound)
{
    // What is recorded from here on, if anything.
    QString followed;
    // For the microphone, a reconnection wins over the device's name, so the name is given only
    // when another device took over.
    if (systemSound && !change.device.isEmpty())
        followed = QStringLiteral("System sound is recorded from \u201C%1\u201D from here on.").arg(change.device);
    else if (change.again)
        followed = QStringLiteral("The microphone was connected again.");
    else if (!change.device.isEmpty())
        followed = QStringLiteral("The microphone \u201C%1\u201D is recorded from here on.").arg(change.device);
    if (!change.lost)
        return followed;
    const QString gone = systemSound ? QStringLiteral("The sound output was disconnected.") : QStringLiteral("The microphone was disconnected.");
    // A microphone lost and replaced by “Desk” gives both sentences, the loss first; with nothing
    // to follow, the loss stands alone.
    return followed.isEmpty() ? gone : gone + QLatin1Char(' ') + followed;
}

QString SoundCaptures::incident(const pulse::Capture::Hole& hole, bool systemSound)
{
    const QString of = systemSound ? QStringLiteral("the system sound") : QStringLiteral("the microphone\u2019s sound");
    return QStringLiteral("%1 s of %2 was lost on the way from the sound server.").arg(decimalText(hole.seconds, 2), of);
}

SoundCaptures::SoundCaptures(const StreamConfiguration& configuration, TrackWriter* system, TrackWriter* microphone,
    std::function<void(std::exception_ptr)> onFailure, IncidentHandler onIncident)
{
    // The inner function holds its own copies of the handler and the track's name, since it can be
    // called after the constructor has returned.
    auto changed = [onIncident](const QString& track, bool systemSound) {
        return [onIncident, track, systemSound](const pulse::Capture::DeviceChange& change) {
            if (onIncident)
                onIncident(track, change.at, incident(change, systemSound));
        };
    };
    auto lost = [onIncident](const QString& track, bool systemSound) {
        return [onIncident, track, systemSound](const pulse::Capture::Hole& hole) {
            if (onIncident)
                onIncident(track, hole.at, incident(hole, systemSound));
        };
    };
    if (system) {
        // The writer is held as a bare pointer, so it must outlive the capture's deliveries.
        m_system = std::make_unique<pulse::Capture>(
            pulse::systemSoundDevice, configuration.channelCount,
            [system](MediaSample s) { system->append(s); }, onFailure, changed(system->name(), true), lost(system->name(), true));
    }
    if (microphone) {
        // Stereo stands if no source matches the configured ID; a source with 6 channels is
        // recorded with 2, a mono one with 1.
        int channels = 2;
        for (const auto& source : pulse::inputSources()) {
            if (source.name == configuration.microphoneCaptureDeviceID)
                channels = std::clamp(source.channels, 1, 2);
        }
        m_microphone = std::make_unique<pulse::Capture>(
            configuration.microphoneCaptureDeviceID, channels,
            [microphone](MediaSample s) { microphone->append(s); }, onFailure, changed(microphone->name(), false),
            lost(microphone->name(), false));
    }
}

void SoundCaptures::start()
{
    if (m_system)
        m_system->start();
    if (m_microphone)
        m_microphone->start();
}

void SoundCaptures::stop(std::optional<double> heardUntil)
{
    // Both wait at once.
    std::thread system;
    if (m_system)
        system = std::thread([this, heardUntil] { m_system->stop(heardUntil); });
    if (m_microphone)
        m_microphone->stop(heardUntil);
    // Joining makes sure both captures have stopped before this returns, and that the thread is
    // done with `this`.
    if (system.joinable())
        system.join();
}

} // namespace orlentis
