// The editor's player (see PreviewPlayer.h).
//
// Threads: the main thread owns the API, the item and the shown picture; one
// video thread composes pictures and hands them back through queued calls;
// the sound output pulls from the audio renderer on its own thread while it
// runs (the renderer is touched by the main thread only while it is stopped).
// The clock and the requests between main and video thread sit behind one
// mutex, held only to read or change them.
#include "EditorUI/PreviewPlayer.h"

#include "EditorKit/frames/CompositionFrames.h"
#include "EditorKit/render/EditCompositor.h"
#include "EditorKit/timeline/AudioRenderer.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainThread.h"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orlentis {
namespace {

using MonotonicClock = std::chrono::steady_clock;

// How many composed pictures the video thread keeps (about 16 MB at 960 × 540).
constexpr size_t recentPictures = 8;

double durationOf(const PreviewPlayer::Item& item)
{
    return item ? ticks::toSeconds(item->duration) : 0.0;
}

} // namespace

// The canvases the video thread draws into. Each picture is shown from its
// own canvas, lent to the picture until its last copy goes (the view, the
// recent pictures, a hand-over still queued) and then kept for a later
// picture: a picture costs neither a copy nor an allocation. The
// application maps buffers of a megabyte and more for themselves (see
// ProcessMemory), so a fresh canvas for every picture would map, fault in
// and unmap megabytes many times a second. The pool goes with the last
// picture lent from it, handing its memory back.
class PreviewCanvasPool : public std::enable_shared_from_this<PreviewCanvasPool> {
public:
    // Enough for every picture the player holds at once (the recent ones,
    // the one shown, those on their way to it).
    static constexpr size_t kept = recentPictures + 4;

    PreviewCanvasPool() { m_free.reserve(kept); }

    // A canvas of any size: composing gives it the picture's.
    render::Canvas take()
    {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return {};
        render::Canvas canvas = std::move(m_free.back());
        m_free.pop_back();
        return canvas;
    }

    // The picture over `canvas`'s pixels, which come back here when it goes.
    QImage lend(render::Canvas canvas)
    {
        auto* lent = new Lent {shared_from_this(), std::move(canvas)};
        const render::Canvas& c = lent->canvas;
        // The compositor's premultiplied BGRA is Qt's premultiplied ARGB32 on
        // little-endian machines.
        return QImage(c.bits(), c.width(), c.height(), c.stride(), QImage::Format_ARGB32_Premultiplied, &giveBack, lent);
    }

private:
    struct Lent {
        std::shared_ptr<PreviewCanvasPool> pool;
        render::Canvas canvas;
    };

    static void giveBack(void* info)
    {
        std::unique_ptr<Lent> lent(static_cast<Lent*>(info));
        PreviewCanvasPool& pool = *lent->pool;
        std::lock_guard lock(pool.m_mutex);
        if (pool.m_free.size() < kept)
            pool.m_free.push_back(std::move(lent->canvas));
    }

    std::mutex m_mutex;
    std::vector<render::Canvas> m_free;
};

struct PreviewPlayer::Engine {
    explicit Engine(PreviewPlayer* owner, std::unique_ptr<SoundOutput> output)
        : player(owner)
        , sound(std::move(output))
    {
        thread = std::thread([this] { run(); });
    }

    ~Engine()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
        stopSound();
    }

    // --- Main thread only ------------------------------------------------
    QPointer<PreviewPlayer> player;
    std::unique_ptr<SoundOutput> sound;
    std::unique_ptr<AudioRenderer> audio; // pulled by the sound thread while soundRunning
    bool soundRunning = false;
    uint64_t soundGeneration = 0; // counts the sound's starts
    uint64_t shownSeek = 0; // the seek whose picture may be shown

    // --- Shared, under mutex ----------------------------------------------
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    Item item;
    uint64_t itemGeneration = 0;
    bool seekPending = false;
    double seekTarget = 0;
    uint64_t seekGeneration = 0;
    double rate = 0;
    double anchor = 0; // output seconds when the clock was last set
    MonotonicClock::time_point anchorTime = MonotonicClock::now();
    bool soundClock = false;
    double duration = 0;

    std::atomic<int64_t> dropped {0};
    std::thread thread;

    // The clock now; mutex held.
    double now() const
    {
        if (rate == 0)
            return anchor;
        double elapsed;
        if (soundClock)
            elapsed = sound->playedSeconds();
        else
            elapsed = std::chrono::duration<double>(MonotonicClock::now() - anchorTime).count() * rate;
        return std::min(anchor + elapsed, duration);
    }

    // Sets the clock to `position` (mutex held).
    void setAnchor(double position)
    {
        anchor = position;
        anchorTime = MonotonicClock::now();
    }

    void stopSound()
    {
        if (soundRunning) {
            sound->stop();
            soundRunning = false;
        }
    }

    // Restarts the sound at `position` when playing at normal speed; the
    // clock follows the sound when it runs. Main thread, mutex not held.
    void restartSound(double position, double playRate, const Item& current)
    {
        stopSound();
        bool running = false;
        if (sound && playRate == 1 && current) {
            try {
                if (!audio)
                    audio = std::make_unique<AudioRenderer>(*current);
                audio->seek(int64_t(std::llround(position * AudioRenderer::sampleRate)));
            } catch (const std::exception&) {
                audio.reset();
                postToMainThread([guard = player, why = std::current_exception()] {
                    if (guard) {
                        guard->pause();
                        guard->fail(why, Failure::sound);
                    }
                });
            }
        }
        if (audio && sound && playRate == 1 && current) {
            AudioRenderer* renderer = audio.get();
            const uint64_t generation = ++soundGeneration;
            running = sound->start([renderer](float* out, int frames) { return renderer->render(out, frames); },
                [this, generation](std::exception_ptr why) { soundStopped(generation, why); });
            soundRunning = running;
        }
        std::lock_guard lock(mutex);
        setAnchor(position);
        soundClock = running;
    }

    // The sound output's thread: its sound ended on an error. The player
    // stops unless the sound was restarted since.
    void soundStopped(uint64_t generation, std::exception_ptr why)
    {
        postToMainThread([guard = player, generation, why] {
            if (guard && generation == guard->m_engine->soundGeneration && guard->m_engine->soundRunning) {
                guard->pause();
                guard->fail(why, Failure::sound);
            }
        });
    }

    // --- Video thread -----------------------------------------------------
    void run()
    {
        Item current;
        uint64_t currentGeneration = 0;
        uint64_t failedGeneration = 0;
        std::unique_ptr<CompositionFrames> frames;
        const auto canvases = std::make_shared<PreviewCanvasPool>();
        int64_t nextIndex = -1;
        // The latest pictures of the current item by time: scrubbing back
        // over them costs no decoding.
        std::deque<std::pair<double, QImage>> recent;

        // The picture at `time`, or null when it cannot be made.
        auto compose = [&](int64_t index, double time) -> QImage {
            if (!current)
                return {};
            for (const auto& [at, image] : recent) {
                if (at == time)
                    return image;
            }
            try {
                if (!frames)
                    frames = std::make_unique<CompositionFrames>(*current);
                const auto prepared = frames->prepare(index, time);
                render::Canvas canvas = canvases->take();
                frames->compose(prepared, canvas);
                QImage image = canvases->lend(std::move(canvas));
                recent.emplace_front(time, image);
                if (recent.size() > recentPictures)
                    recent.pop_back();
                return image;
            } catch (const CompositorError&) {
                return {}; // nothing to draw at this time (an edit's very end)
            } catch (const std::exception&) {
                // Told once for each item: every later picture fails alike.
                if (failedGeneration != currentGeneration) {
                    failedGeneration = currentGeneration;
                    postToMainThread([guard = player, why = std::current_exception()] {
                        if (guard)
                            guard->fail(why, Failure::pictures);
                    });
                }
                return {};
            }
        };

        std::unique_lock lock(mutex);
        while (!quit) {
            wake.wait(lock, [&] { return quit || seekPending || rate != 0; });
            if (quit)
                break;
            if (itemGeneration != currentGeneration || current != item) {
                current = item;
                currentGeneration = itemGeneration;
                frames.reset();
                recent.clear();
            }
            const int fps = current ? std::max(1, current->videoComposition.frameRate) : 30;
            const double frameDuration = 1.0 / fps;

            if (seekPending) {
                seekPending = false;
                const double target = seekTarget;
                const uint64_t generation = seekGeneration;
                lock.unlock();
                const int64_t index = int64_t(std::floor(target * fps));
                QImage image = compose(index, target);
                lock.lock();
                // A newer seek makes this picture stale: the newest wins.
                if (generation == seekGeneration && !image.isNull())
                    publish(std::move(image), target, generation);
                nextIndex = index + 1;
                continue;
            }

            // Playing: the next frame on the grid, skipping those already late.
            const double clock = now();
            int64_t index = std::max<int64_t>(nextIndex, int64_t(std::floor(clock * fps)));
            if (nextIndex >= 0 && index > nextIndex)
                dropped += index - nextIndex;
            const double due = index * frameDuration;
            if (!current || due >= duration) {
                wake.wait_for(lock, std::chrono::milliseconds(10));
                continue;
            }
            const uint64_t generation = seekGeneration;
            lock.unlock();
            QImage image = compose(index, due);
            lock.lock();
            nextIndex = index + 1;
            while (!quit && !seekPending && rate != 0 && now() < due) {
                const double wait = std::clamp(due - now(), 0.0005, 0.004);
                wake.wait_for(lock, std::chrono::duration<double>(wait));
            }
            if (quit || seekPending || rate == 0 || generation != seekGeneration)
                continue;
            if (now() - due > frameDuration || image.isNull()) {
                ++dropped;
                continue;
            }
            publish(std::move(image), due, generation);
        }
    }

    // Hands a picture to the main thread, which shows it unless a newer seek came since.
    void publish(QImage image, double time, uint64_t generation)
    {
        postToMainThread([guard = player, image = std::move(image), time, generation]() mutable {
            if (guard)
                guard->show(std::move(image), time, generation);
        });
    }
};

PreviewPlayer::PreviewPlayer(std::unique_ptr<SoundOutput> sound, QObject* parent)
    : QObject(parent)
{
    m_engine = std::make_unique<Engine>(this, std::move(sound));
    m_observer.setInterval(observerInterval);
    connect(&m_observer, &QTimer::timeout, this, &PreviewPlayer::tick);
}

PreviewPlayer::~PreviewPlayer() = default;

void PreviewPlayer::replaceCurrentItem(Item item)
{
    if (m_item == item)
        return;
    const double position = std::min(currentTime(), durationOf(item));
    m_item = std::move(item);
    m_engine->stopSound();
    m_engine->audio.reset();
    {
        std::lock_guard lock(m_engine->mutex);
        m_engine->item = m_item;
        ++m_engine->itemGeneration;
        m_engine->duration = durationOf(m_item);
        m_engine->setAnchor(position);
        m_engine->soundClock = false;
        // Redraw the picture at the kept position from the new item.
        m_engine->seekPending = true;
        m_engine->seekTarget = position;
        m_engine->shownSeek = ++m_engine->seekGeneration;
    }
    m_engine->wake.notify_all();
    if (m_rate != 0)
        m_engine->restartSound(position, m_rate, m_item);
    emit currentItemChanged();
    emit timeChanged(currentTime());
}

void PreviewPlayer::setRate(double rate)
{
    if (m_rate == rate)
        return;
    const double position = currentTime();
    m_rate = rate;
    {
        std::lock_guard lock(m_engine->mutex);
        m_engine->rate = rate;
        m_engine->setAnchor(position);
        m_engine->soundClock = false;
    }
    if (rate != 0) {
        m_engine->restartSound(position, rate, m_item);
        m_observer.start();
    } else {
        m_engine->stopSound();
        m_observer.stop();
    }
    m_engine->wake.notify_all();
    emit timeChanged(currentTime());
}

double PreviewPlayer::currentTime() const
{
    std::lock_guard lock(m_engine->mutex);
    return m_engine->now();
}

void PreviewPlayer::seek(double seconds)
{
    const double target = std::clamp(seconds, 0.0, durationOf(m_item));
    {
        std::lock_guard lock(m_engine->mutex);
        m_engine->seekPending = true;
        m_engine->seekTarget = target;
        m_engine->shownSeek = ++m_engine->seekGeneration;
        m_engine->setAnchor(target);
        m_engine->soundClock = false;
    }
    m_engine->wake.notify_all();
    if (m_rate != 0)
        m_engine->restartSound(target, m_rate, m_item);
    emit timeChanged(target);
}

PreviewPlayer::Statistics PreviewPlayer::statistics() const
{
    return {m_presented, m_engine->dropped.load()};
}

bool PreviewPlayer::hasSoundClock() const
{
    std::lock_guard lock(m_engine->mutex);
    return m_engine->soundClock;
}

void PreviewPlayer::show(QImage image, double time, uint64_t generation)
{
    // A picture of a seek that a newer one has replaced is never shown.
    if (generation != m_engine->shownSeek)
        return;
    m_frame = std::move(image);
    m_frameTime = time;
    ++m_presented;
    emit frameChanged();
}

void PreviewPlayer::fail(const std::exception_ptr& why, Failure what)
{
    try {
        std::rethrow_exception(why);
    } catch (const std::exception& error) {
        const QString told = what == Failure::sound ? tr("Playback stopped: ") : tr("Couldn't show the recording: ");
        emit failed(told + localizedDescription(error), failureDetails(error));
    }
}

void PreviewPlayer::tick()
{
    const double time = currentTime();
    if (m_rate != 0 && m_item && time >= durationOf(m_item))
        pause(); // stops at the end, as a player does
    emit timeChanged(currentTime());
}

} // namespace orlentis
