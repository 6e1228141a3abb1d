// The editor's player (see PreviewPlayer.h).
#include "RecordingTool/editor/PreviewPlayer.h"

#include <algorithm>

namespace orlentis {

// Owns the sound output given to the constructor and holds the position in seconds that
// currentTime() returns.
struct PreviewPlayer::Engine {
    std::unique_ptr<SoundOutput> sound;
    double position = 0;
};

PreviewPlayer::PreviewPlayer(std::unique_ptr<SoundOutput> sound, QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<Engine>())
{
    m_engine->sound = std::move(sound);
    m_observer.setInterval(observerInterval);
    connect(&m_observer, &QTimer::timeout, this, &PreviewPlayer::tick);
}

// Defaulted here, where Engine is a complete type, as destroying the unique_ptr to it requires.
PreviewPlayer::~PreviewPlayer() = default;

void PreviewPlayer::replaceCurrentItem(Item item)
{
    m_item = std::move(item);
    emit currentItemChanged();
}

// Setting the same rate emits nothing. Otherwise m_rate changes first, so handlers of either
// signal already see the new rate.
void PreviewPlayer::setRate(double rate)
{
    if (m_rate == rate)
        return;
    m_rate = rate;
    emit rateChanged();
    emit timeChanged(currentTime());
}

double PreviewPlayer::currentTime() const
{
    return m_engine->position;
}

// Negative times become 0, so -0.5 seeks to the start; no upper limit is applied. The signal goes
// out even if the position stays the same.
void PreviewPlayer::seek(double seconds)
{
    m_engine->position = std::max(0.0, seconds);
    emit timeChanged(m_engine->position);
}

PreviewPlayer::Statistics PreviewPlayer::statistics() const
{
    return {};
}

bool PreviewPlayer::hasSoundClock() const
{
    return false;
}

void PreviewPlayer::presentReady() { }

void PreviewPlayer::tick()
{
    emit timeChanged(currentTime());
}

} // namespace orlentis
