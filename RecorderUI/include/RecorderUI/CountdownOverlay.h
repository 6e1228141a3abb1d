// The seconds counted down before a recording starts. It shows each number
// in a bubble in the middle of the screen about to be recorded, or of the
// area of it when given a centre (without
// taking the focus, letting clicks through), moves the recorder's phase with
// the number (through `ShowNumber`), and ends at the next 50 ms tick once
// cancelled: by the recorder, the page's Cancel button, or Escape pressed in
// this application (swallowed) or in any other (only observed).
#pragma once

#include "RecorderUI/OverlayPanel.h"
#include "RecorderUI/CountdownState.h"

#include <QFuture>
#include <QObject>
#include <QScreen>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace orlentis {

class CountdownBubble;
class EscapeKeyMonitor;
class OutputOverlay;

class CountdownOverlay : public QObject {
    Q_OBJECT

public:
    using State = CountdownState;
    using ShowNumber = std::function<void(int)>;
    // `screen` is where the numbers are shown (may be nullptr).
    using Factory = std::function<std::unique_ptr<CountdownOverlay>(int seconds, QScreen* screen)>;

    // `onScreen`: with the bubble and the Escape monitors; otherwise the
    // numbers are only counted.
    CountdownOverlay(int seconds, QScreen* screen, bool onScreen, QObject* parent = nullptr);
    ~CountdownOverlay() override;

    int seconds() const { return m_seconds; }
    QScreen* screen() const { return m_screen; }
    // Where the bubble's centre goes, in global points on the screen (the
    // bubble stays on it); none: the screen's centre. Set before run().
    void setCentre(std::optional<QPoint> centre) { m_centre = centre; }
    State& state() { return m_state; }
    bool isCancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

    // Counts seconds…1, each 20 ticks of 50 ms; true when it reached the
    // end, false when it was cancelled.
    virtual QFuture<bool> run(ShowNumber showNumber);

    // The panel while it shows (for tests and screenshots); none where the
    // bubble is on the output's overlay.
    OverlayPanel* panel() const { return m_panel; }
    bool isOnOutputOverlay() const { return m_outputOverlay != nullptr; }
    bool hasGlobalMonitor() const { return m_globalMonitor != nullptr; }
    bool hasLocalMonitor() const { return m_localMonitor; }

    // Takes the bubble off the screen and stops listening for Escape;
    // the count's end does it too. Harmless when repeated.
    void dismiss();

    // Counts without a picture of its own.
    static std::unique_ptr<CountdownOverlay> ticking(int seconds);

    // The screen to count down on: the given one, else the primary, else the first.
    static QScreen* chooseScreen(QScreen* preferred);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();

    int m_seconds;
    QPointer<QScreen> m_screen;
    std::optional<QPoint> m_centre;
    bool m_onScreen;
    bool m_cancelled = false;
    State m_state;
    QPointer<OverlayPanel> m_panel;
    // On Wayland desktops with the layer shell: the bubble, drawn into the overlay.
    std::unique_ptr<CountdownBubble> m_bubble;
    std::unique_ptr<OutputOverlay> m_outputOverlay;
    bool m_localMonitor = false;
    std::unique_ptr<EscapeKeyMonitor> m_globalMonitor;
};

} // namespace orlentis
