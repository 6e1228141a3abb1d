/*
 * Shows a recording's elapsed time and state, and offers the buttons that pause and stop it.
 * Clicks only call the callbacks handed to the constructor; the window's own look follows
 * setPaused(). Both setPaused() and the half-second timer end in refresh(), which asks for the
 * elapsed time and writes the label and the title together. Until remove() is called, a close
 * request merely minimises the window; remove() stops the timer, hides the window and sets the
 * flag that silences refresh() and lets a close go through.
 */
#include "RecordingControlWindow.h"

#include "OrlentisUI/PageParts.h"
#include "RecordingLibrary/RecordingListModel.h"
#include "CapsuleButton.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace orlentis {

RecordingControlWindow::RecordingControlWindow(Actions actions, bool minimised)
    : QWidget(nullptr, Qt::Window)
    , m_actions(std::move(actions))
    , m_time(new QLabel)
    , m_state(new QLabel)
    , m_pause(new CapsuleButton)
    , m_stop(new CapsuleButton)
    , m_timer(new QTimer(this))
    , m_minimises(minimised)
{
    setObjectName(QStringLiteral("recordingControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(10);

    QFont big = m_time->font();
    big.setPointSizeF(big.pointSizeF() * 2.4);
    big.setWeight(QFont::DemiBold);
    big.setStyleHint(QFont::Monospace);
    m_time->setFont(big);
    m_time->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_time);
    m_state->setAlignment(Qt::AlignCenter);
    useSecondaryStyle(m_state);
    layout->addWidget(m_state);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_pause->setMinimumCapsuleWidth(90);
    buttons->addWidget(m_pause);
    m_stop->setText(tr("Stop"));
    m_stop->setSymbol(QStringLiteral("stop.fill"));
    m_stop->setTint(CapsuleButton::recordTint());
    m_stop->setMinimumCapsuleWidth(120);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* hint = new QLabel(tr("Minimise this window to keep it out of the recording. ")
        + (m_actions.stopShortcut.isEmpty()
                ? tr("Running \u201corlentis --toggle-recording\u201d stops from anywhere.")
                : tr("%1 stops from any app.").arg(m_actions.stopShortcut)));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    useSecondaryStyle(hint);
    layout->addWidget(hint);

    // A click leaves m_paused and the button's look alone: they change only when setPaused() is
    // called. An empty callback makes the click do nothing.
    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (m_actions.onPause)
            m_actions.onPause();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_actions.onStop)
            m_actions.onStop();
    });
    // The timer counts nothing: each tick asks for the elapsed time afresh, so a late tick delays
    // the display but adds no drift.
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &RecordingControlWindow::refresh);
    // Fills the texts before the size is measured below. m_paused is still false here, so the
    // branch that minimises on resume is not taken.
    setPaused(false);
    m_timer->start();
    // The hint wraps, so the height depends on the width and the width is settled first: a hint of
    // 300 becomes 340.
    const int width = std::max(sizeHint().width(), 340);
    setFixedWidth(width);
    // Sized before it is shown: a window Qt still has to size for its
    // layout is mapped in the normal state, whatever state was asked for.
    resize(width, std::max(sizeHint().height(), heightForWidth(width)));
    // Minimised from the start: its taskbar entry is the only thing shown.
    if (minimised)
        showMinimized();
    else
        show();
}

RecordingControlWindow::~RecordingControlWindow() = default;

QString RecordingControlWindow::titleFor(double seconds, bool paused)
{
    return RecordingListModel::durationText(seconds) + QStringLiteral(" – ")
        + (paused ? tr("Recording paused") : tr("Recording"));
}

// The old m_paused is tested before it is overwritten, so a repeated setPaused(false) does not
// minimise a window the user has restored. refresh() comes last because the title reads the new
// value.
void RecordingControlWindow::setPaused(bool paused)
{
    // Resumed from the restored window: it leaves the picture again, as at
    // the start.
    if (m_paused && !paused && m_minimises && isVisible() && !isMinimized())
        showMinimized();
    m_paused = paused;
    m_pause->setPauseLook(paused);
    m_state->setText(paused ? tr("Recording paused") : tr("Recording"));
    refresh();
}

// Hides the window without deleting it. With the flag set, a later setPaused() no longer touches
// the time or the title.
void RecordingControlWindow::remove()
{
    m_timer->stop();
    m_removed = true;
    hide();
}

bool RecordingControlWindow::isTicking() const
{
    return m_timer->isActive();
}

void RecordingControlWindow::refresh()
{
    if (m_removed)
        return;
    const double elapsed = m_actions.elapsed ? m_actions.elapsed() : 0.0;
    m_time->setText(RecordingListModel::durationText(elapsed));
    setWindowTitle(titleFor(elapsed, m_paused));
}

void RecordingControlWindow::closeEvent(QCloseEvent* event)
{
    // The only visible way to stop stays within reach.
    if (!m_removed) {
        event->ignore();
        showMinimized();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace orlentis
