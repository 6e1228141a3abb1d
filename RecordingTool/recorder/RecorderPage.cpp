/*
 * Shows the recorder's state in a widget and turns clicks and shortcuts into calls on the shared
 * RecorderModel. Data runs in a loop: a control calls a model setter or operation, the model emits
 * a change signal, and the matching sync method rewrites the widgets from the model, which holds
 * the recording state. Because the sync methods also change the controls, the page must not take
 * its own updates for user input; combo boxes are heard only through activated, and the check
 * boxes are blocked while they are set. The constructor connects everything first and then runs
 * each sync method once.
 */
#include "RecordingTool/recorder/RecorderPage.h"

#include "OrlentisUI/PageParts.h"
#include "RecordingTool/editor/EditorWindows.h"
#include "RecordingTool/library/RecordingsWindow.h"
#include "RecordingTool/recorder/RecorderModel.h"
#include "RecordingTool/recorder/TrayStatusItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace orlentis {
namespace {

// The number travels as item data beside the translated title, so handlers and selectData work
// with values and never depend on an entry's position or wording. The box has no parent here; the
// layout it is added to gives it one.
QComboBox* numberBox(const QList<std::pair<QString, int>>& entries)
{
    auto* box = new QComboBox;
    for (const auto& [title, value] : entries)
        box->addItem(title, value);
    return box;
}

// A value that is not in the box leaves the current selection as it is. Changing the index from
// code does not emit activated, so selecting the model's value never calls the model's setter
// again.
void selectData(QComboBox* box, const QVariant& value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

RecorderPage::RecorderPage(RecorderModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_error(new QLabel)
    , m_mode(new QComboBox)
    , m_source(new QComboBox)
    , m_selectArea(new QPushButton(tr("Select Area…")))
    , m_sourceLine(new QLabel)
    , m_preview(new QLabel)
    , m_microphone(new QComboBox)
    , m_systemAudio(new QCheckBox(tr("System Sound")))
    , m_camera(new QComboBox)
    , m_mirror(new QCheckBox(tr("Mirror Camera")))
    , m_countdown(numberBox({{tr("None"), 0}, {tr("3 seconds"), 3}, {tr("5 seconds"), 5}, {tr("10 seconds"), 10}}))
    , m_fps(numberBox({{tr("30 fps"), 30}, {tr("60 fps"), 60}}))
    , m_pointer(new QCheckBox(tr("Show Pointer")))
    , m_record(new QPushButton)
    , m_pause(new QPushButton)
    , m_status(new QLabel)
    , m_last(new QLabel)
    , m_tick(new QTimer(this))
    , m_choices(new QWidget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    layout->addWidget(m_error);

    // The source.
    auto* sourceRow = new QHBoxLayout;
    // The enum value is stored as an int in the item data; the activated handler casts it back and
    // syncSources looks it up the same way, so both sides must keep using int.
    m_mode->addItem(tr("Display"), int(RecorderModel::Mode::display));
    m_mode->addItem(tr("Window"), int(RecorderModel::Mode::window));
    m_mode->addItem(tr("Area"), int(RecorderModel::Mode::area));
    sourceRow->addWidget(m_mode);
    sourceRow->addWidget(m_source, 1);
    sourceRow->addWidget(m_selectArea);
    auto* refresh = new QPushButton(tr("Refresh"));
    sourceRow->addWidget(refresh);
    layout->addLayout(sourceRow);
    useSecondaryStyle(m_sourceLine);
    layout->addWidget(m_sourceLine);
    m_preview->setMinimumHeight(180);
    m_preview->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_preview, 1);

    // The choices, disabled unless idle.
    auto* form = new QFormLayout(m_choices);
    auto* audio = new QHBoxLayout;
    audio->addWidget(m_microphone, 1);
    audio->addWidget(m_systemAudio);
    form->addRow(tr("Microphone"), audio);
    auto* camera = new QHBoxLayout;
    camera->addWidget(m_camera, 1);
    camera->addWidget(m_mirror);
    form->addRow(tr("Camera"), camera);
    auto* recording = new QHBoxLayout;
    recording->addWidget(m_countdown);
    recording->addWidget(m_fps);
    recording->addWidget(m_pointer);
    recording->addStretch(1);
    form->addRow(tr("Recording"), recording);
    // The device and recording choices sit in one container, so syncPhase can disable them all
    // with a single call.
    layout->addWidget(m_choices);

    // The controls.
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_record);
    controls->addWidget(m_pause);
    controls->addWidget(m_status, 1);
    // syncPhase leaves this button and the folder button alone, so both stay usable during a
    // recording.
    auto* all = new QPushButton(tr("All Recordings…"));
    controls->addWidget(all);
    auto* folder = new QPushButton(tr("Show Recordings in Folder"));
    controls->addWidget(folder);
    layout->addLayout(controls);
    useSecondaryStyle(m_last);
    layout->addWidget(m_last);

    // Ctrl+R records or stops, Escape cancels the countdown.
    auto* recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // Going through the button's click keeps the shortcut under the same rules: a disabled button
    // ignores click, so Ctrl+R does nothing while saving or when there is no source.
    connect(recordKey, &QShortcut::activated, m_record, &QPushButton::click);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { m_model.cancelCountdown(); });

    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_model.setMode(RecorderModel::Mode(m_mode->itemData(index).toInt()));
        // The mode decides what the preview shows, so the new mode has to be set before the
        // preview is requested.
        m_model.refreshPreview();
    });
    connect(m_source, &QComboBox::activated, this, &RecorderPage::chooseSource);
    connect(m_selectArea, &QPushButton::clicked, this, [this] { m_model.selectArea(); });
    connect(refresh, &QPushButton::clicked, this, &RecorderPage::refreshAll);
    connect(m_microphone, &QComboBox::activated, this,
        [this](int index) { m_model.setMicrophoneID(m_microphone->itemData(index).toString()); });
    connect(m_camera, &QComboBox::activated, this,
        [this](int index) { m_model.setCameraID(m_camera->itemData(index).toString()); });
    connect(m_systemAudio, &QCheckBox::toggled, this, [this](bool on) { m_model.setSystemAudio(on); });
    connect(m_mirror, &QCheckBox::toggled, this, [this](bool on) { m_model.setMirrorsCamera(on); });
    connect(m_pointer, &QCheckBox::toggled, this, [this](bool on) { m_model.setShowsPointer(on); });
    connect(m_countdown, &QComboBox::activated, this,
        [this](int index) { m_model.setCountdown(m_countdown->itemData(index).toInt()); });
    connect(m_fps, &QComboBox::activated, this, [this](int index) { m_model.setFps(m_fps->itemData(index).toInt()); });
    // The action is picked from the phase at the moment of the click, not from the button's text.
    // Selecting an area and stopping have no action.
    connect(m_record, &QPushButton::clicked, this, [this] {
        switch (m_model.phase().kind) {
        case RecorderModel::Phase::Kind::idle:
            m_model.startRecording();
            break;
        case RecorderModel::Phase::Kind::countdown:
            m_model.cancelCountdown();
            break;
        case RecorderModel::Phase::Kind::recording:
            m_model.stopRecording();
            break;
        default:
            break;
        }
    });
    connect(m_pause, &QPushButton::clicked, this, [this] { m_model.togglePause(); });
    connect(all, &QPushButton::clicked, this, [this] { RecordingsWindow::open(m_model.recordingsFolder()); });
    connect(folder, &QPushButton::clicked, this, [this] { m_model.openRecordingsFolder(); });
    // The model sends no signal as time passes, so the timer reruns syncPhase twice a second to
    // renew the elapsed time.
    connect(m_tick, &QTimer::timeout, this, &RecorderPage::syncPhase);
    m_tick->setInterval(500);

    // syncPhase runs as well because these changes can alter hasSource, which decides whether
    // Record is enabled.
    for (auto signal : {&RecorderModel::displaysChanged, &RecorderModel::windowsChanged, &RecorderModel::displayIDChanged,
             &RecorderModel::windowIDChanged, &RecorderModel::areaChanged, &RecorderModel::modeChanged})
        connect(&m_model, signal, this, [this] {
            syncSources();
            syncPhase();
        });
    for (auto signal : {&RecorderModel::microphonesChanged, &RecorderModel::camerasChanged,
             &RecorderModel::microphoneIDChanged, &RecorderModel::cameraIDChanged})
        connect(&m_model, signal, this, &RecorderPage::syncDevices);
    for (auto signal : {&RecorderModel::systemAudioChanged, &RecorderModel::mirrorsCameraChanged,
             &RecorderModel::showsPointerChanged, &RecorderModel::countdownChanged, &RecorderModel::fpsChanged})
        connect(&m_model, signal, this, &RecorderPage::syncChoices);
    for (auto signal : {&RecorderModel::phaseChanged, &RecorderModel::isPausedChanged, &RecorderModel::errorMessageChanged,
             &RecorderModel::busyChanged})
        connect(&m_model, signal, this, &RecorderPage::syncPhase);
    connect(&m_model, &RecorderModel::previewChanged, this, &RecorderPage::syncPreview);
    connect(&m_model, &RecorderModel::lastRecordingChanged, this, &RecorderPage::syncLastRecording);
    // The link's target is ignored; the click opens whichever bundle the model holds as its last
    // recording at that time.
    connect(m_last, &QLabel::linkActivated, this, [this](const QString&) {
        if (m_model.lastRecording())
            EditorWindows::open(m_model.lastRecording()->bundlePath);
    });

    // Signals report only later changes, so the current state is read once here. This also gives
    // the record and pause buttons their first text.
    syncSources();
    syncDevices();
    syncChoices();
    syncPhase();
    syncPreview();
    syncLastRecording();
}

QString RecorderPage::elapsedText(double seconds)
{
    return TrayStatusItem::elapsedText(seconds).trimmed();
}

void RecorderPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshAll();
}

void RecorderPage::refreshAll()
{
    // The lists are gathered asynchronously, so the preview is requested only when the task's
    // future finishes. The watcher is a child of the page: if the page goes first, the watcher
    // goes with it and the callback does not run.
    MainTask task = m_model.refreshSources();
    // The preview and thumbnails follow the lists.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // The watcher is emitting this signal right now, so it is deleted later from the event
        // loop and not directly.
        watcher->deleteLater();
        m_model.refreshPreview();
    });
    // The future is set after connecting, so that a task that finishes quickly is not missed.
    watcher->setFuture(task.future());
}

void RecorderPage::syncSources()
{
    const RecorderModel::Mode mode = m_model.mode();
    selectData(m_mode, int(mode));
    // Clearing also drops the selection, so each branch below restores it from the model's id. In
    // area mode the box stays empty and hidden.
    m_source->clear();
    m_source->setVisible(mode != RecorderModel::Mode::area);
    m_selectArea->setVisible(mode == RecorderModel::Mode::area);
    if (mode == RecorderModel::Mode::display) {
        for (const DisplayInfo& display : m_model.displays())
            m_source->addItem(display.name, display.id);
        if (m_model.displayID())
            selectData(m_source, *m_model.displayID());
    } else if (mode == RecorderModel::Mode::window) {
        for (const WindowInfo& window : m_model.windows())
            m_source->addItem(window.appName.isEmpty() ? window.title : window.appName + QStringLiteral(" · ") + window.title,
                window.id);
        // A combo box makes its first entry current when it is filled from empty. With no window
        // chosen the index is put back to -1, or the box would name a window the model has not
        // selected.
        if (m_model.windowID())
            selectData(m_source, *m_model.windowID());
        else
            m_source->setCurrentIndex(-1);
    }

    QString line;
    switch (mode) {
    case RecorderModel::Mode::display:
        for (const DisplayInfo& display : m_model.displays()) {
            // An empty optional equals no id, so without a chosen display the line stays empty.
            if (m_model.displayID() == display.id) {
                const QSizeF pixels = display.pixelSize();
                line = tr("%1 · %2 × %3 px").arg(display.name).arg(int(pixels.width())).arg(int(pixels.height()));
            }
        }
        break;
    case RecorderModel::Mode::window:
        for (const WindowInfo& window : m_model.windows()) {
            if (m_model.windowID() == window.id)
                line = window.appName + QStringLiteral(" · ") + window.title;
        }
        // The line is empty when no window is chosen or the chosen one is no longer listed. A
        // match always contains the separator, so even a window without names is not mistaken for
        // none.
        if (line.isEmpty())
            line = tr("Choose a window");
        break;
    case RecorderModel::Mode::area:
        // An area is given in points, while a display is given in pixels. The int conversion drops
        // fractions: a width of 300.7 shows as 300.
        if (const auto& area = m_model.area())
            line = tr("Area · %1 × %2 pt").arg(int(area->rect.width())).arg(int(area->rect.height()));
        else
            line = tr("Select an area to record");
        break;
    }
    m_sourceLine->setText(line);
}

void RecorderPage::chooseSource(int index)
{
    // The id is read before a setter is called, because the model's change signal makes
    // syncSources clear and refill this box, after which the index may mean another entry.
    const uint32_t id = m_source->itemData(index).toUInt();
    if (m_model.mode() == RecorderModel::Mode::display)
        m_model.setDisplayID(id);
    else if (m_model.mode() == RecorderModel::Mode::window)
        m_model.setWindowID(id);
    m_model.refreshPreview();
}

void RecorderPage::syncDevices()
{
    m_microphone->clear();
    // None carries an empty string, the same value the model holds when no device is chosen. A
    // stored id whose device is not listed leaves None showing, without changing the model.
    m_microphone->addItem(tr("None"), QString());
    for (const DeviceInfo& microphone : m_model.microphones())
        m_microphone->addItem(microphone.name, microphone.id);
    selectData(m_microphone, m_model.microphoneID());
    m_camera->clear();
    m_camera->addItem(tr("None"), QString());
    for (const DeviceInfo& camera : m_model.cameras())
        m_camera->addItem(camera.name, camera.id);
    selectData(m_camera, m_model.cameraID());
    // Mirroring can be changed only while a camera id is set; the check mark itself is kept.
    m_mirror->setEnabled(!m_model.cameraID().isEmpty());
}

void RecorderPage::syncChoices()
{
    // toggled also fires when code changes a check box, unlike activated, so without the blockers
    // these updates would call the model's setters again.
    const QSignalBlocker b1(m_systemAudio), b2(m_mirror), b3(m_pointer);
    m_systemAudio->setChecked(m_model.systemAudio());
    m_mirror->setChecked(m_model.mirrorsCamera());
    m_pointer->setChecked(m_model.showsPointer());
    // The model accepts more values than the box offers, such as a countdown of 7. findData then
    // gives -1, "7 seconds" is appended and selected, and later calls find it, so no duplicate
    // appears. The frame rate below works alike: 24 adds "24 fps".
    if (m_countdown->findData(m_model.countdown()) < 0)
        m_countdown->addItem(tr("%1 seconds").arg(m_model.countdown()), m_model.countdown());
    selectData(m_countdown, m_model.countdown());
    if (m_fps->findData(m_model.fps()) < 0)
        m_fps->addItem(tr("%1 fps").arg(m_model.fps()), m_model.fps());
    selectData(m_fps, m_model.fps());
}

void RecorderPage::syncPhase()
{
    const RecorderModel::Phase& phase = m_model.phase();
    // The phase alone is not enough: it is still idle during a start that has not reached its
    // first number and during an unattended recording, and isBusy covers both.
    const bool idle = phase.is(RecorderModel::Phase::Kind::idle) && !m_model.isBusy();
    m_choices->setEnabled(idle);
    m_mode->setEnabled(idle);
    m_source->setEnabled(idle);
    m_selectArea->setEnabled(idle);
    m_pause->setVisible(phase.is(RecorderModel::Phase::Kind::recording));
    m_pause->setText(m_model.isPaused() ? tr("Resume") : tr("Pause"));
    // Enabled is the starting point, and the cases that must block the button switch it off again;
    // otherwise a disabled state from an earlier phase would remain.
    m_record->setEnabled(true);
    QString status;
    switch (phase.kind) {
    case RecorderModel::Phase::Kind::idle:
        m_record->setText(tr("Record"));
        m_record->setEnabled(idle && m_model.hasSource());
        if (m_model.isRecordingUnattended())
            status = tr("Recording from the command line…");
        break;
    case RecorderModel::Phase::Kind::selectingArea:
        m_record->setText(tr("Record"));
        m_record->setEnabled(false);
        break;
    case RecorderModel::Phase::Kind::countdown:
        // The number is part of the phase, so a countdown from 3 relabels the button "Cancel 3",
        // "Cancel 2", "Cancel 1" as the phase changes.
        m_record->setText(tr("Cancel %1").arg(phase.number));
        break;
    case RecorderModel::Phase::Kind::recording:
        m_record->setText(tr("Stop"));
        status = elapsedText(m_model.elapsedNow());
        break;
    case RecorderModel::Phase::Kind::stopping:
        m_record->setText(tr("Saving…"));
        m_record->setEnabled(false);
        break;
    }
    m_status->setText(status);
    if (phase.is(RecorderModel::Phase::Kind::recording)) {
        // Starting a running timer would restart its interval, and this method is called by the
        // timer itself as well as by model signals, so it is started only when inactive.
        if (!m_tick->isActive())
            m_tick->start();
    } else {
        m_tick->stop();
    }
    m_error->setText(m_model.errorMessage().value_or(QString()));
    m_error->setVisible(m_model.errorMessage().has_value());
}

void RecorderPage::syncPreview()
{
    const QImage& image = m_model.preview();
    if (image.isNull()) {
        // A label shows either a pixmap or text, and setting one replaces the other, so the text
        // must come last here.
        m_preview->setPixmap(QPixmap());
        m_preview->setText(tr("No preview"));
        return;
    }
    // The image is fitted into 640 × 360 with its proportions kept: 1920 × 1200 is limited by its
    // height, factor 0.3, and becomes 576 × 360. Smaller images are enlarged.
    m_preview->setPixmap(QPixmap::fromImage(image.scaled(640, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void RecorderPage::syncLastRecording()
{
    const auto& last = m_model.lastRecording();
    if (!last) {
        m_last->clear();
        return;
    }
    // The label reads this as rich text because of the link, so the name is escaped; a "<" or "&"
    // in it would otherwise be taken as markup. completeBaseName cuts only after the last dot, so
    // "demo.v2.ext" shows as "demo.v2".
    QString text = tr("Last recording: <a href=\"edit\">%1</a>").arg(QFileInfo(last->bundlePath).completeBaseName().toHtmlEscaped());
    // The duration is optional; when it is unknown, the name stands alone.
    if (last->duration)
        text += QStringLiteral(" · ") + elapsedText(*last->duration);
    m_last->setText(text);
}

} // namespace orlentis
