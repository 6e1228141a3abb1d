// Plays an edited timeline in the editor: pictures drawn by the timeline's
// render scenes on a worker thread, sound from the timeline's audio renderer
// through a SoundOutput whose heard position is the clock (the monotonic
// clock times the rate without one). A picture more than one frame late is
// skipped; sound never waits for pictures. A failure on the sound's or the
// pictures' thread is told through failed(), never thrown. Seeks return at once and the
// newest wins. Replacing the item (after each rebuild of the edit) keeps the
// position and the rate. The API belongs to the main thread.
#pragma once

#include "EditorKit/timeline/EditTimeline.h"
#include "MediaKit/SoundOutput.h"

#include <QImage>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

namespace orlentis {

class PreviewPlayer : public QObject {
    Q_OBJECT

public:
    using Item = std::shared_ptr<const EditTimeline>;

    // How often timeChanged() reports while the time advances.
    static constexpr int observerInterval = 33; // ms, about 1/30 s

    // `sound` may be null: the clock is then the monotonic clock.
    explicit PreviewPlayer(std::unique_ptr<SoundOutput> sound = SoundOutput::system(), QObject* parent = nullptr);
    ~PreviewPlayer() override;

    const Item& currentItem() const { return m_item; }
    // Installs a new item at the current position and rate; null removes it.
    void replaceCurrentItem(Item item);

    // 0 while paused.
    double rate() const { return m_rate; }
    void setRate(double rate);
    void play() { setRate(1); }
    void pause() { setRate(0); }

    // The playing position, output seconds, read from the clock now.
    double currentTime() const;
    // Moves to `seconds` exactly (clamped to the item), without waiting; the
    // picture at that time follows when it is ready.
    void seek(double seconds);

    // The picture on screen and the output time it shows; null before the first.
    QImage currentFrame() const { return m_frame; }
    double currentFrameTime() const { return m_frameTime; }

    // Counts since the player was made, for tests and benchmarks.
    struct Statistics {
        int64_t presented = 0; // pictures shown
        int64_t dropped = 0; // pictures skipped because they were late
    };
    Statistics statistics() const;
    // Whether the clock is the sound's.
    bool hasSoundClock() const;

signals:
    // The periodic time observer: every observerInterval while the time
    // advances, and at once when it jumps (seek, item, rate).
    void timeChanged(double seconds);
    void currentItemChanged();
    // A new picture is ready for the view.
    void frameChanged();
    // Playing failed: the sound could not be made or the sound server went
    // away (the player is paused), or pictures cannot be made.
    void failed(const QString& message, const QString& details);

private:
    struct Engine;
    void show(QImage image, double time, uint64_t generation);
    // The sound stopped (the player is paused), or pictures cannot be made.
    enum class Failure { sound,
        pictures };
    void fail(const std::exception_ptr& why, Failure what);
    void tick();

    std::unique_ptr<Engine> m_engine;
    Item m_item;
    double m_rate = 0;
    QImage m_frame;
    double m_frameTime = -1;
    int64_t m_presented = 0;
    QTimer m_observer;
};

} // namespace orlentis
