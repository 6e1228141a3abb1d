// The recording's controls on a desktop without a system tray: a small
// window of its own that starts minimised, so that only its taskbar entry,
// titled with the elapsed time, is on the screen and nothing of it is in the
// recorded picture. Restored, it shows the time, Pause or Resume and Stop;
// on Resume it is minimised again.
// Closing it minimises it again: it goes only when the recording ends.
#pragma once

#include "RecorderUI/RecordingStatusItem.h"

#include <QWidget>

class QLabel;
class QTimer;

namespace orlentis {

class CapsuleButton;

class RecordingControlWindow : public QWidget, public RecordingStatusItem {
    Q_OBJECT

public:
    // `minimised`: false shows the window as it looks restored (pictures).
    explicit RecordingControlWindow(Actions actions, bool minimised = true);
    ~RecordingControlWindow() override;

    void setPaused(bool paused) override;
    void remove() override;

    // The taskbar entry's text: the time first, so that a short entry still shows it.
    static QString titleFor(double seconds, bool paused);

    bool isPaused() const { return m_paused; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* stateLabel() const { return m_state; }
    CapsuleButton* pauseButton() const { return m_pause; }
    CapsuleButton* stopButton() const { return m_stop; }
    bool isTicking() const;
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Actions m_actions;
    QLabel* m_time;
    QLabel* m_state;
    CapsuleButton* m_pause;
    CapsuleButton* m_stop;
    QTimer* m_timer;
    bool m_paused = false;
    bool m_removed = false;
    bool m_minimises = true; // minimised at the start and on each resume
};

} // namespace orlentis
