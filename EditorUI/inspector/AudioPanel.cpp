// The Audio panel.
#include "inspector/AudioPanel.h"

#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "EditorUI/presets/PresetMenu.h"
#include "inspector/PresetMenus.h"
#include "EditorUI/ControlRanges.h"
#include "inspector/CommitSlider.h"
#include "EditorUI/views/TimeText.h"
#include "inspector/InspectorTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {

namespace {

// A QLabel shows a pixmap, not an icon, so the symbol is rendered at 16 by 16 in the given tint.
// The label has no parent yet; the layout it is added to gives it one, and with that an owner.
QLabel* symbolLabel(const QString& symbol, const QColor& tint)
{
    auto* label = new QLabel;
    label->setPixmap(symbolIcon(symbol, tint).pixmap(16, 16));
    return label;
}

// The button carries a symbol and no text, so the help text doubles as its accessible name;
// without it a screen reader could not tell what the button does.
QToolButton* removeButton(const QString& help)
{
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// A muted part; a click outside its button seeks to it.
class MuteRow : public QWidget {
public:
    explicit MuteRow(std::function<void()> tapped)
        : m_tapped(std::move(tapped))
    {
    }

protected:
    // The row's labels pass mouse events on to their parent while its button takes its own, so a
    // click on the button does not seek as well. The release has to lie within the row: a press
    // dragged off it and let go elsewhere does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tapped();
    }

private:
    std::function<void()> m_tapped;
};

QString audioFileFilter()
{
    return QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.oga *.opus *.aif *.aiff *.caf *.wma *.mka)");
}

} // namespace

// Cuts can split one mute into several output ranges; only the first is written out. A first range
// from 65.37 to 67.5 seconds reads "01:05.3 – 01:07.5", as timeText() cuts the tenths.
QString AudioPanel::muteText(const EditModel& edit, const SourceRange& mute)
{
    const QList<ClosedRange> ranges = edit.outputRanges(mute);
    if (ranges.isEmpty())
        return QStringLiteral("In a cut part");
    return timeText(ranges.first().lower) + QString::fromUtf8(" – ") + timeText(ranges.first().upper);
}

AudioPanel::AudioPanel(EditorModel& model, QWidget* parent)
    : InspectorForm(model, parent)
    , m_chooser([](QWidget* owner, const QString& message) {
        // value(0) yields an empty string for an empty list, which addAudioAtPlayhead() takes as a
        // cancelled dialog.
        return FileDialogs::chooseFiles(owner, message, {audioFileFilter()}, false).value(0);
    })
{
    m_recording = addSection(QStringLiteral("Recording"));
    addPresetMenuPlace(m_recording, PresetMenus::audio(model));
    m_volume = new CommitSlider(QStringLiteral("Volume"), controlRange::volume, [](double v) { return percentText(v); });
    connect(m_volume, &CommitSlider::commit, this, &AudioPanel::setVolume);
    m_recording->addRow(m_volume);

    FormSection* added = addSection(QStringLiteral("Added Audio"),
        QStringLiteral("Or click the lane under the sound in the timeline. Added audio plays along with the recording."));
    m_add = wideButton(QStringLiteral("Add Audio at Playhead…"), QStringLiteral("plus"));
    connect(m_add, &QPushButton::clicked, this, &AudioPanel::addAudioAtPlayhead);
    added->addRow(m_add);
    m_clipsHolder = new QWidget;
    auto* clips = new QVBoxLayout(m_clipsHolder);
    clips->setContentsMargins(0, 0, 0, 0);
    clips->setSpacing(10);
    added->addRow(m_clipsHolder);

    FormSection* muted = addSection(QStringLiteral("Muted Parts"));
    m_muteHint = noteLabel(QStringLiteral("Drag across the sound in the timeline to mute that part."));
    muted->addRow(m_muteHint);
    m_mutesHolder = new QWidget;
    auto* mutes = new QVBoxLayout(m_mutesHolder);
    mutes->setContentsMargins(0, 0, 0, 0);
    mutes->setSpacing(4);
    muted->addRow(m_mutesHolder);
    m_unmuteAll = wideButton(QStringLiteral("Unmute All"), QStringLiteral("speaker.wave.2"));
    connect(m_unmuteAll, &QPushButton::clicked, this, &AudioPanel::unmuteAll);
    muted->addRow(m_unmuteAll);

    // refresh() reaches the sliders, holders and hints through plain pointers, so both the
    // connection and the first call have to come after all of them are made.
    connect(&model, &EditorModel::editChanged, this, &AudioPanel::refresh);
    refresh();
}

// The setters below that alter the audio go through here, so each hands over one named change. The
// callers' lambdas and this one capture by reference, hence they must run before commitChange()
// returns and must not be kept.
void AudioPanel::changeAudio(const std::function<void(AudioEdit&)>& change, const QString& actionName)
{
    model().commands().commitChange([&](EditModel& edit) { change(edit.audio); }, actionName);
}

void AudioPanel::setVolume(double volume)
{
    changeAudio([volume](AudioEdit& audio) { audio.volume = volume; }, QStringLiteral("Change Volume"));
}

void AudioPanel::removeClip(const QUuid& clip)
{
    changeAudio([&](AudioEdit& audio) { audio.clips.removeIf([&](const AudioClip& c) { return c.id == clip; }); },
        QStringLiteral("Remove Audio"));
}

// The clip is looked up by its id rather than its row, so a slider still finds its own clip after
// others were removed. An id that is gone leaves the volumes as they are.
void AudioPanel::setClipVolume(double volume, const QUuid& clip)
{
    changeAudio([&](AudioEdit& audio) {
        for (AudioClip& c : audio.clips) {
            if (c.id == clip) {
                c.volume = volume;
                break;
            }
        }
    },
        QStringLiteral("Change Volume"));
}

// Mutes are addressed by position here, and removing one moves those behind it: of three, taking
// out position 1 makes the former 2 the new 1. The rows therefore need fresh positions after each
// change, which rebuildMuteRows() gives them.
void AudioPanel::unmute(qsizetype position)
{
    changeAudio([position](AudioEdit& audio) {
        if (position >= 0 && position < audio.mutes.size())
            audio.mutes.removeAt(position);
    },
        QStringLiteral("Unmute"));
}

void AudioPanel::unmuteAll()
{
    changeAudio([](AudioEdit& audio) { audio.mutes.clear(); }, QStringLiteral("Unmute All"));
}

// A mute lying wholly in cut parts has no output time to go to, so the playhead stays where it is.
void AudioPanel::seekToMute(const EditModel& edit, const SourceRange& mute)
{
    const QList<ClosedRange> ranges = edit.outputRanges(mute);
    if (!ranges.isEmpty())
        model().seek(ranges.first().lower);
}

// The playhead is read before the dialog opens, so the sound lands at the time named in the
// message even if the playhead moves meanwhile. The message shows cut tenths, but the full value
// is passed on: 65.37 reads "01:05.3" and is added at 65.37.
void AudioPanel::addAudioAtPlayhead()
{
    const double at = model().currentTime();
    const QString file = m_chooser(this, QStringLiteral("Choose music or narration to add at ") + timeText(at));
    if (file.isEmpty())
        return;
    // The model copies the file into the bundle's audio folder and reads its
    // length before committing "Add Audio"; the edit never points elsewhere.
    model().imports().addAudio(file, at);
}

void AudioPanel::refresh()
{
    const EditModel& edit = model().edit();
    const bool hasAudio = model().hasAudio();
    m_volume->setValue(edit.audio.volume);
    m_volume->setEnabled(hasAudio);
    m_recording->setFooter(hasAudio ? QStringLiteral("The sound recorded with your screen: this computer's sound and your microphone.")
                                    : QStringLiteral("This recording has no sound."));
    rebuildClipRows();
    rebuildMuteRows();
    // Visibility is set on the parent that holds the widget, not on the widget itself. The hint
    // and the pair of list and Unmute All button exclude each other: either there are mutes to
    // list or there is advice on making one.
    m_muteHint->parentWidget()->setVisible(edit.audio.mutes.isEmpty());
    m_mutesHolder->parentWidget()->setVisible(!edit.audio.mutes.isEmpty());
    m_unmuteAll->parentWidget()->setVisible(!edit.audio.mutes.isEmpty());
}

// Works in two steps: rows are rebuilt only if the ids or their order differ from those of the
// last build, then the start, name and volume of each row are brought up to date in any case.
void AudioPanel::rebuildClipRows()
{
    const EditModel& edit = model().edit();
    QList<QUuid> ids;
    for (const AudioClip& clip : edit.audio.clips)
        ids << clip.id;
    if (ids != m_clipIDs) {
        // Rows are made anew only when the clips themselves change, so a
        // row's slider keeps its drag while other values change.
        discardLater(m_clipRows);
        m_clipIDs = ids;
        for (const AudioClip& clip : edit.audio.clips) {
            // The button and slider handlers outlive this loop, so they capture a copy of the id
            // instead of the reference into the edit.
            const QUuid id = clip.id;
            auto* row = new QWidget(m_clipsHolder);
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            auto* line = new QHBoxLayout;
            line->addWidget(symbolLabel(QStringLiteral("music.note"), QColor(0xAF, 0x52, 0xDE)));
            auto* name = new MiddleElidedLabel(clip.name);
            name->setObjectName(QStringLiteral("clipName"));
            line->addWidget(name, 1);
            auto* start = new QLabel;
            start->setObjectName(QStringLiteral("clipStart"));
            useSecondaryStyle(start);
            line->addWidget(start);
            QToolButton* remove = removeButton(QStringLiteral("Remove"));
            connect(remove, &QToolButton::clicked, this, [this, id] { removeClip(id); });
            line->addWidget(remove);
            column->addLayout(line);
            auto* volume = new CommitSlider(
                QStringLiteral("Volume"), controlRange::volume, [](double v) { return percentText(v); }, row);
            volume->setObjectName(QStringLiteral("clipVolume"));
            connect(volume, &CommitSlider::commit, this, [this, id](double v) { setClipVolume(v, id); });
            column->addWidget(volume);
            m_clipsHolder->layout()->addWidget(row);
            m_clipRows << row;
        }
    }
    // Row i belongs to clip i, because the step above leaves one row per clip in the same order.
    // The children are found by the object names given when the row was built; a renamed one would
    // make findChild() return null here.
    for (int i = 0; i < m_clipRows.size(); ++i) {
        const AudioClip& clip = edit.audio.clips[i];
        // The clip's start is converted to output time, so this text can change through a cut
        // elsewhere while the clip itself stays the same.
        m_clipRows[i]->findChild<QLabel*>(QStringLiteral("clipStart"))->setText(timeText(edit.outputTimeOrNext(clip.start)));
        m_clipRows[i]->findChild<MiddleElidedLabel*>(QStringLiteral("clipName"))->setText(clip.name);
        m_clipRows[i]->findChild<CommitSlider*>(QStringLiteral("clipVolume"))->setValue(clip.volume);
    }
    m_clipsHolder->parentWidget()->setVisible(!m_clipRows.isEmpty());
}

// Unlike the clip rows these are made anew at each refresh, since they hold positions and no
// slider whose drag could be lost. The click on a row's own button can lead here, so the old rows
// must not be destroyed on the spot.
void AudioPanel::rebuildMuteRows()
{
    discardLater(m_muteRows);
    const EditModel edit = model().edit();
    for (qsizetype i = 0; i < edit.audio.mutes.size(); ++i) {
        const SourceRange mute = edit.audio.mutes[i];
        // The row keeps its own copy of the edit, so a click seeks to the very time its text
        // shows.
        auto* row = new MuteRow([this, edit, mute] { seekToMute(edit, mute); });
        row->setParent(m_mutesHolder);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->addWidget(symbolLabel(QStringLiteral("speaker.slash"), QColor(0xFF, 0x3B, 0x30)));
        auto* text = new QLabel(muteText(edit, mute));
        text->setObjectName(QStringLiteral("muteText"));
        if (edit.outputRanges(mute).isEmpty())
            useSecondaryStyle(text);
        line->addWidget(text);
        line->addStretch(1);
        QToolButton* remove = removeButton(QStringLiteral("Unmute"));
        connect(remove, &QToolButton::clicked, this, [this, i] { unmute(i); });
        line->addWidget(remove);
        m_mutesHolder->layout()->addWidget(row);
        m_muteRows << row;
    }
}

} // namespace orlentis
