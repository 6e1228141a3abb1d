/*
 * Builds the panel of recording options as a scrolling form and keeps it in step with a
 * RecorderModel. What the user changes goes straight into the model's choices, while opening,
 * revealing and asking for permission go through the replaceable Actions. The model's signals come
 * back to the sync methods, which rewrite the widgets from the model, so the model stays the one
 * source of the values shown. Where such a rewrite would look like user input, the widgets'
 * signals are blocked. The model is held by reference and has to outlive the panel.
 */
#include "RecorderUI/RecorderInspector.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisPlatform/PermissionCenter.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/FormSection.h"
#include "RecordingLibrary/EditorHandoff.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "LastRecordingCard.h"
#include "ShrinkingComboBox.h"
#include "RecorderUI/RecorderModel.h"
#include "OrlentisUI/PageParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlentis {
namespace {

// Selects the entry whose item data equals the value. When none does, findData gives -1 and the
// box shows no selection, so callers that need a visible entry must add it first.
void selectData(QComboBox* box, const QVariant& value)
{
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(value));
}

} // namespace

// The actions for the running application. Each member is a function that may also be left empty:
// the handlers in the constructor test it before the call, so a caller can supply only some of
// them.
RecorderInspector::Actions RecorderInspector::Actions::system()
{
    Actions actions;
    actions.requestPermission = [](Permission permission) {
        // The answer is dropped, because the device was already stored in the model before the
        // request went out. The application object serves as context since no panel is at hand
        // here.
        PermissionCenter::request(permission, QCoreApplication::instance(), [](bool) {});
    };
    actions.openLibrary = [](const QString& folder) { RecordingsWindow::open(folder); };
    actions.openEditor = [](const QString& bundle) { EditorHandoff::open(bundle); };
    actions.reveal = [](const QString& bundle) { revealInFileManager({bundle}); };
    return actions;
}

RecorderInspector::RecorderInspector(RecorderModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_form(new QWidget)
    , m_scroll(makeScrollArea())
    , m_microphone(new ShrinkingComboBox)
    , m_systemAudio(new QCheckBox(tr("System Sound")))
    , m_camera(new ShrinkingComboBox)
    , m_mirror(new QCheckBox(tr("Mirror Camera")))
    , m_countdown(new ShrinkingComboBox)
    , m_fps(new ShrinkingComboBox)
    , m_pointer(new QCheckBox(tr("Show Pointer")))
    , m_recordingSection(new FormSection(tr("Recording")))
    , m_lastSection(new FormSection(tr("Last Recording")))
    , m_card(new LastRecordingCard)
    , m_all(new QPushButton(tr("All Recordings…")))
    , m_folder(new QPushButton(tr("Show Recordings in Folder")))
    , m_library(new FormSection(QString(), libraryNote(model.sources().pointerSeparate())))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Lets the form follow the width of the scroll area; with the horizontal bar switched off,
    // content that is too wide could not be reached otherwise.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_form);
    outer->addWidget(m_scroll);

    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(18);

    auto* audio = new FormSection(tr("Audio"));
    audio->addRow(tr("Microphone"), m_microphone);
    audio->addRow(m_systemAudio);
    column->addWidget(audio);

    auto* camera = new FormSection(tr("Camera"),
        tr("The camera is recorded on its own, so you can move, resize or hide it afterwards."));
    camera->addRow(tr("Camera"), m_camera);
    camera->addRow(m_mirror);
    column->addWidget(camera);

    // The item data, not the text, carries the value: 0 stands for no countdown, and the model's
    // start shows one only for values above 0.
    m_countdown->addItem(tr("None"), 0);
    for (int seconds : {3, 5, 10})
        m_countdown->addItem(tr("%1 seconds").arg(wholeText(seconds)), seconds);
    for (int fps : {30, 60})
        m_fps->addItem(tr("%1 fps").arg(wholeText(fps)), fps);
    m_recordingSection->addRow(tr("Countdown"), m_countdown);
    m_recordingSection->addRow(tr("Frame Rate"), m_fps);
    m_recordingSection->addRow(m_pointer);
    column->addWidget(m_recordingSection);

    m_lastSection->addRow(m_card);
    column->addWidget(m_lastSection);

    m_library->addRow(m_all);
    m_library->addRow(m_folder);
    column->addWidget(m_library);
    column->addStretch(1);

    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // refilling the list never asks for a permission.
    connect(m_microphone, &QComboBox::activated, this, [this](int index) {
        const QString id = m_microphone->itemData(index).toString();
        // Compared before the setter runs, since afterwards both would be equal. The id is a copy:
        // the setter's change signal leads to syncDevices, which clears this box while the handler
        // is still running. Picking the same device again, or "None" with its empty id, asks for
        // nothing.
        const bool changed = id != m_model.choices().microphoneID();
        m_model.choices().setMicrophoneID(id);
        if (changed && !id.isEmpty() && m_actions.requestPermission)
            m_actions.requestPermission(Permission::microphone);
    });
    connect(m_camera, &QComboBox::activated, this, [this](int index) {
        const QString id = m_camera->itemData(index).toString();
        const bool changed = id != m_model.choices().cameraID();
        m_model.choices().setCameraID(id);
        if (changed && !id.isEmpty() && m_actions.requestPermission)
            m_actions.requestPermission(Permission::camera);
    });
    // Unlike activated, toggled also fires when code calls setChecked; syncChoices therefore
    // blocks these three boxes while it sets them.
    connect(m_systemAudio, &QCheckBox::toggled, this, [this](bool on) { m_model.choices().setSystemAudio(on); });
    connect(m_mirror, &QCheckBox::toggled, this, [this](bool on) { m_model.choices().setMirrorsCamera(on); });
    connect(m_pointer, &QCheckBox::toggled, this, [this](bool on) { m_model.choices().setShowsPointer(on); });
    connect(m_countdown, &QComboBox::activated, this,
        [this](int index) { m_model.choices().setCountdown(m_countdown->itemData(index).toInt()); });
    connect(m_fps, &QComboBox::activated, this, [this](int index) { m_model.choices().setFps(m_fps->itemData(index).toInt()); });
    // The folder is read from the model at the click, not when the panel is built, so a folder
    // changed meanwhile is the one opened.
    connect(m_all, &QPushButton::clicked, this, [this] {
        if (m_actions.openLibrary)
            m_actions.openLibrary(m_model.recordingsFolder());
    });
    connect(m_folder, &QPushButton::clicked, this, [this] { m_model.openRecordingsFolder(); });
    m_card->onEdit = [this](const QString& bundle) {
        if (m_actions.openEditor)
            m_actions.openEditor(bundle);
    };
    m_card->onReveal = [this](const QString& bundle) {
        if (m_actions.reveal)
            m_actions.reveal(bundle);
    };

    // Signals can share a loop because they have the same signature. The chosen ids lead to
    // syncDevices rather than syncChoices, as the device lists and the mirror box's enabled state
    // depend on them.
    for (auto signal : {&RecorderSources::microphonesChanged, &RecorderSources::camerasChanged})
        connect(&m_model.sources(), signal, this, &RecorderInspector::syncDevices);
    for (auto signal : {&RecorderChoices::microphoneIDChanged, &RecorderChoices::cameraIDChanged})
        connect(&m_model.choices(), signal, this, &RecorderInspector::syncDevices);
    for (auto signal : {&RecorderChoices::systemAudioChanged, &RecorderChoices::mirrorsCameraChanged,
             &RecorderChoices::showsPointerChanged, &RecorderChoices::countdownChanged, &RecorderChoices::fpsChanged})
        connect(&m_model.choices(), signal, this, &RecorderInspector::syncChoices);
    connect(&m_model, &RecorderModel::lastRecordingChanged, this, &RecorderInspector::syncLastRecording);
    // Whether the pointer is kept separately is asked again whenever the displays change, since
    // the footer set at construction may no longer hold.
    connect(&m_model.sources(), &RecorderSources::displaysChanged, this,
        [this] { m_library->setFooter(libraryNote(m_model.sources().pointerSeparate())); });
    connect(&m_model, &RecorderModel::phaseChanged, this, &RecorderInspector::syncEnabled);
    // A tray that came or went since shows in the next idle phase's text.
    connect(&m_model, &RecorderModel::phaseChanged, this, &RecorderInspector::syncStopHint);
    // The shortcut is named only once it is registered, which may happen after this panel was
    // built.
    connect(&m_model, &RecorderModel::hotKeyChanged, this, &RecorderInspector::syncStopHint);
    // The signals report only later changes, so each sync runs once here to show the model's
    // present state.
    syncStopHint();
    syncDevices();
    syncChoices();
    syncLastRecording();
    syncEnabled();
}

QSize RecorderInspector::sizeHint() const
{
    // Prefers a width of 300 whatever the texts need; the height stays the layout's own.
    return {300, QWidget::sizeHint().height()};
}

// Rebuilds both device lists from the model. A chosen device that is no longer listed leaves its
// box without a selection, but the model keeps the id, so the device is selected again when it
// returns.
void RecorderInspector::syncDevices()
{
    const auto fill = [](QComboBox* box, const std::vector<DeviceInfo>& devices, const QString& chosen) {
        // Clearing and filling move the current index. The second blocker inside selectData is
        // harmless, because each one restores the state it found.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(tr("None"), QString());
        for (const DeviceInfo& device : devices)
            box->addItem(device.name, device.id);
        selectData(box, chosen);
    };
    fill(m_microphone, m_model.sources().microphones(), m_model.choices().microphoneID());
    fill(m_camera, m_model.sources().cameras(), m_model.choices().cameraID());
    // Without a camera the mirroring cannot be changed, but keeps its value.
    m_mirror->setEnabled(!m_model.choices().cameraID().isEmpty());
}

// Copies the remaining choices from the model into the widgets without reporting them back as
// edits.
void RecorderInspector::syncChoices()
{
    const QSignalBlocker b1(m_systemAudio), b2(m_mirror), b3(m_pointer);
    m_systemAudio->setChecked(m_model.choices().systemAudio());
    m_mirror->setChecked(m_model.choices().mirrorsCamera());
    m_pointer->setChecked(m_model.choices().showsPointer());
    // A stored value that is not offered shows as its own entry.
    if (m_countdown->findData(m_model.choices().countdown()) < 0)
        m_countdown->addItem(tr("%1 seconds").arg(wholeText(m_model.choices().countdown())), m_model.choices().countdown());
    // With a stored countdown of 7, the search above finds nothing, "7 seconds" is appended with
    // data 7, and this line selects it. The entry stays in the list, so the next sync finds it and
    // adds no duplicate.
    selectData(m_countdown, m_model.choices().countdown());
    if (m_fps->findData(m_model.choices().fps()) < 0)
        m_fps->addItem(tr("%1 fps").arg(wholeText(m_model.choices().fps())), m_model.choices().fps());
    selectData(m_fps, m_model.choices().fps());
}

// Without a last recording the whole section is hidden and the card keeps its old content unseen.
void RecorderInspector::syncLastRecording()
{
    const auto& last = m_model.lastRecording();
    m_lastSection->setVisible(last.has_value());
    if (last)
        m_card->setRecording(*last);
}

// Depends on its argument alone, which lets the constructor call it while the members are still
// being initialised.
QString RecorderInspector::libraryNote(bool pointerSeparate)
{
    return pointerSeparate
        ? tr("Each recording keeps its screen, camera, audio and pointer separately, so it can be edited again later.")
        : tr("Each recording keeps its screen, camera and audio separately, so it can be edited again later. This "
             "desktop draws the pointer into the screen’s picture: it can’t be changed afterwards.");
}

// Puts the footer together from what the desktop offers. A tray takes precedence over minimised
// windows, and the last text serves when there is neither. With a tray, no shortcut and no Escape,
// it ends in "or stop by running" and the command.
QString RecorderInspector::stopHint(bool hasTray, const QString& shortcut, bool minimisesWindows, bool escapeCancels)
{
    // Only the ways this desktop has: the shortcut where it is registered,
    // the command line everywhere, Escape where the countdown hears it.
    const QString command = tr("\u201corlentis --toggle-recording\u201d");
    // Passing both texts to one arg call replaces them in a single pass, so a percent sign inside
    // the shortcut is not taken for a placeholder.
    const QString stop = shortcut.isEmpty() ? tr("stop by running %1").arg(command)
                                            : tr("stop with %1 or by running %2").arg(shortcut, command);
    // The leading space belongs to the sentence: it is inserted directly after a full stop, and an
    // empty text then leaves no double space.
    const QString escape = escapeCancels ? tr(" Press Escape to cancel the countdown.") : QString();
    if (hasTray)
        return tr("Orlentis hides its windows while it records; the tray and its icons stay on the screen and are "
                  "recorded.%1 Pause and stop from the tray, or %2.")
            .arg(escape, stop);
    if (minimisesWindows)
        return tr("Orlentis hides its windows while it records.%1 There is no tray here: to pause or stop, open the "
                  "minimised \u201cRecording\u201d window from the taskbar, where it shows the time, or %2.")
            .arg(escape, stop);
    // Starting the application again pauses the recording, then brings its
    // window back: the one way to pause here.
    return tr("Orlentis hides its windows while it records.%1 There is no tray here and this desktop cannot "
              "minimise windows, so no controls show while it records: %2; to pause, start \u201corlentis\u201d "
              "again: the recording pauses before its window shows, and Resume on its Record Screen page hides it "
              "again.")
        .arg(escape, stop);
}

// Outside the idle phase the footer keeps its text, so the instructions do not change during a
// recording. A shortcut change in that time is picked up when phaseChanged reports idle again.
void RecorderInspector::syncStopHint()
{
    if (m_model.phase().is(RecorderModel::Phase::Kind::idle))
        m_recordingSection->setFooter(
            stopHint(m_model.hasTray(), m_model.stopShortcut(), m_model.minimisesWindows(), m_model.escapeCancelsCountdown()));
}

void RecorderInspector::syncEnabled()
{
    // Disables the form and not the scroll area, so the panel can still be scrolled while
    // recording. Qt keeps a child's own disabled state: a mirror box switched off for lack of a
    // camera stays off when the form is enabled again.
    m_form->setEnabled(m_model.phase().is(RecorderModel::Phase::Kind::idle));
}

} // namespace orlentis
