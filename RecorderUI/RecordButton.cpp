/*
 * Puts every control of the recording into one row and shows those that fit the model's phase.
 * Clicks only call the model; the widgets change when the model's signals reach sync(), which sets
 * visibility, texts and enabled state afresh from the model each time. While recording, a timer
 * also renews the running time on the stop button. The key presses go through the same buttons, so
 * they obey what sync() last set.
 */
#include "RecordButton.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisPlatform/GlobalHotKey.h"
#include "RecordingLibrary/RecordingListModel.h"
#include "CapsuleButton.h"
#include "RecorderUI/RecorderModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace orlentis {
namespace {

const QColor red = CapsuleButton::recordTint();

// A small spinner drawn by a timer.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(16, 16);
        m_timer->setInterval(80);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees at 80 ms make one turn in just under a second.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden one causes no wakeups.
    void showEvent(QShowEvent*) override { m_timer->start(); }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Text), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, anticlockwise; the minus sign makes the
        // three-quarter arc turn clockwise. The inset of 2 keeps the pen's width inside the
        // widget.
        painter.drawArc(QRectF(2, 2, 12, 12), -m_angle * 16, 270 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

} // namespace

// The model is held by reference and must outlive this widget.
RecordButton::RecordButton(RecorderModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_record(new CapsuleButton)
    , m_cancel(new CapsuleButton)
    , m_pause(new CapsuleButton)
    , m_stop(new CapsuleButton)
    , m_saving(new QWidget)
    , m_savingLabel(new QLabel(tr("Saving…")))
    , m_ticker(new QTimer(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // This stretch and the one at the end keep whichever controls are visible in the centre.
    layout->addStretch(1);

    m_record->setLeadingDot(true);
    m_record->setText(tr("Record"));
    m_record->setTrailingText(tr("Ctrl+R"));
    m_record->setMinimumCapsuleWidth(120);
    m_record->setTint(red);
    m_record->setToolTip(tr("Record (Ctrl+R here, ") + GlobalHotKey::recorderShortcut().display + tr(" from any app)"));
    layout->addWidget(m_record);

    m_cancel->setSymbol(QStringLiteral("xmark"));
    m_cancel->setMinimumCapsuleWidth(120);
    m_cancel->setTint(CapsuleButton::secondaryTint());
    layout->addWidget(m_cancel);

    m_pause->setMinimumCapsuleWidth(90);
    layout->addWidget(m_pause);
    m_stop->setSymbol(QStringLiteral("stop.fill"));
    m_stop->setMinimumCapsuleWidth(120);
    m_stop->setTint(red);
    layout->addWidget(m_stop);

    auto* saving = new QHBoxLayout(m_saving);
    saving->setContentsMargins(0, 0, 0, 0);
    saving->addWidget(new Spinner);
    saving->addWidget(m_savingLabel);
    layout->addWidget(m_saving);
    layout->addStretch(1);

    connect(m_record, &QPushButton::clicked, this, [this] { m_model.startRecording(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelCountdown(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { m_model.togglePause(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.stopRecording(); });
    // Ticking twice a second keeps the shown time at most about half a second behind.
    m_ticker->setInterval(500);
    connect(m_ticker, &QTimer::timeout, this, &RecordButton::tick);

    for (auto signal : {&RecorderModel::phaseChanged, &RecorderModel::busyChanged})
        connect(&m_model, signal, this, &RecordButton::sync);
    connect(&m_model.pauses(), &RecordingPauses::isPausedChanged, this, &RecordButton::sync);
    connect(&m_model.choices(), &RecorderChoices::modeChanged, this, &RecordButton::sync);
    // sync() asks the sources whether there is something to record, so a change in them can enable
    // or disable Record.
    for (auto signal : {&RecorderSources::displaysChanged, &RecorderSources::windowsChanged,
             &RecorderSources::displayIDChanged, &RecorderSources::windowIDChanged, &RecorderSources::areaChanged})
        connect(&m_model.sources(), signal, this, &RecordButton::sync);
    // No signal has come yet, so the first state is set by hand.
    sync();
}

void RecordButton::pressRecord()
{
    // isVisibleTo asks whether the button itself was hidden, so the shortcut does not depend on
    // the page around it being visible.
    if (m_record->isVisibleTo(this) && m_record->isEnabled())
        m_record->click();
}

void RecordButton::pressCancel()
{
    if (m_cancel->isVisibleTo(this))
        m_cancel->click();
}

void RecordButton::tick()
{
    m_stop->setText(tr("Stop  ") + RecordingListModel::durationText(m_model.elapsedNow()));
}

void RecordButton::sync()
{
    using Kind = RecorderModel::Phase::Kind;
    const RecorderModel::Phase& phase = m_model.phase();
    // Record stays in place during area selection, but the idle test below disables it.
    const bool recordShown = phase.is(Kind::idle) || phase.is(Kind::selectingArea);
    m_record->setVisible(recordShown);
    // A start on its way (or a recording of launch automation) keeps Record disabled.
    m_record->setEnabled(phase.is(Kind::idle) && !m_model.isBusy() && m_model.sources().hasSource());
    m_cancel->setVisible(phase.is(Kind::countdown));
    // Set in every phase; outside the countdown the button is hidden, so the number does not show.
    m_cancel->setText(tr("Cancel  ") + wholeText(phase.number));
    const bool recording = phase.is(Kind::recording);
    m_pause->setVisible(recording);
    m_stop->setVisible(recording);
    m_pause->setPauseLook(m_model.pauses().isPaused());
    m_saving->setVisible(phase.is(Kind::stopping));
    if (recording) {
        // Filled at once, or the label would show an old text until the first timeout.
        tick();
        // start() on a running timer begins its interval again, so frequent signals could keep
        // putting off the tick.
        if (!m_ticker->isActive())
            m_ticker->start();
    } else {
        m_ticker->stop();
    }
}

} // namespace orlentis
