// The Transcript panel.
#include "inspector/TranscriptPanel.h"

#include "EditorKit/Subtitles.h"
#include "EditorKit/speech/Transcriber.h"
#include "OrlentisCore/Job.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/PathDisplay.h"
#include "EditorUI/presets/PresetMenu.h"
#include "inspector/PresetMenus.h"
#include "EditorUI/ControlRanges.h"
#include "inspector/CommitSlider.h"
#include "inspector/ExportSummary.h"
#include "EditorUI/views/TimeText.h"
#include "inspector/InspectorTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlentis {

namespace {

using Kind = Job::State::Kind;

// A queued job counts as active too, so the progress and Cancel rows appear before the work
// begins. A null job is inactive.
bool isActive(const Job* job)
{
    return job && (job->state().kind() == Kind::queued || job->state().kind() == Kind::running);
}

// Takes what stands before the first hyphen or underscore, in lower case: "en-US" and "en_US" both
// give "en", and "zh-Hans_CN" gives "zh". This lets the recogniser's names be compared with
// QLocale's, which use underscores.
QString languageCode(const QString& locale)
{
    return locale.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

// Where saved caption files go, by the export policy: the export folder
// when one is set, else beside the recording.
QString captionFileFooter(const OutputPolicy& policy)
{
    const QString where = policy.destination.kind == OutputPolicy::Destination::Kind::folder
        ? QStringLiteral("Saved in the export folder, ") + displayPath(policy.destination.folder) + QLatin1Char('.')
        : QStringLiteral("Saved next to the recording.");
    return QStringLiteral("Timed to the edited video, for video sites or other players. ") + where;
}

// Changes a copy of the label's own palette, so its other colours stay as they were.
void setRed(QLabel* label)
{
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    label->setPalette(red);
}

// A caption line: its time on the edited timeline (or "cut") and its text; a
// click seeks to it, and the line under the playhead is tinted.
class LineRow : public QWidget {
public:
    LineRow(const QString& time, const QString& text, bool cut, std::function<void()> clicked)
        : m_clicked(std::move(clicked))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(8);
        auto* timeLabel = secondaryLabel(time, 0.9);
        timeLabel->setObjectName(QStringLiteral("lineTime"));
        // A minimum of 48 pixels lines up the texts of rows with short times; a wider time widens
        // its own row's column instead of being clipped.
        timeLabel->setFixedWidth(std::max(48, timeLabel->sizeHint().width()));
        timeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(timeLabel, 0, Qt::AlignTop);
        m_text = new QLabel(text);
        m_text->setObjectName(QStringLiteral("lineText"));
        m_text->setWordWrap(true);
        if (cut)
            useSecondaryStyle(m_text);
        row->addWidget(m_text, 1);
        setCursor(Qt::PointingHandCursor);
    }

    // Called for every row whenever the playhead moves, so an unchanged state returns early. An
    // unset property reads as false, which is why m_initialised is needed to let the first call
    // with false through to set the font and palette.
    void setCurrent(bool current)
    {
        if (property("current").toBool() == current && m_initialised)
            return;
        m_initialised = true;
        setProperty("current", current);
        QFont font = m_text->font();
        font.setWeight(current ? QFont::DemiBold : QFont::Normal);
        m_text->setFont(font);
        setAutoFillBackground(current);
        QPalette tinted = palette();
        QColor tint = tinted.color(QPalette::Highlight);
        tint.setAlphaF(0.12);
        // A row that is no longer current takes the window colour from the default palette, as its
        // own palette still holds the tint.
        tinted.setColor(QPalette::Window, current ? tint : QPalette().color(QPalette::Window));
        setPalette(tinted);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release has to land inside the row, so dragging off it before letting go cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_clicked();
    }

private:
    QLabel* m_text;
    std::function<void()> m_clicked;
    bool m_initialised = false;
};

} // namespace

// Picks the language to switch to, or nullopt when the current one is supported. The order is the
// user's language in any region, then US English, then the first in the list. With "en-US" and
// "de-DE" on offer, current "fr-FR" and user "de_AT", the result is "de-DE". An empty list gives
// back the current language.
std::optional<QString> TranscriptPanel::replacementLocale(const QStringList& locales, const QString& current, const QString& userLocale)
{
    if (locales.contains(current))
        return std::nullopt;
    const QString language = languageCode(userLocale);
    for (const QString& locale : locales) {
        if (languageCode(locale) == language)
            return locale;
    }
    for (const QString& locale : locales) {
        if (locale == QLatin1String("en-US") || locale == QLatin1String("en_US"))
            return locale;
    }
    if (!locales.isEmpty())
        return locales.first();
    return current;
}

TranscriptPanel::TranscriptPanel(EditorModel& model, QWidget* parent)
    : InspectorForm(model, parent)
{
    FormSection* transcribe = addSection(QStringLiteral("Transcribe"), QStringLiteral("Runs on this computer; nothing is uploaded."));
    addPresetMenuPlace(transcribe, PresetMenus::transcript(model));
    m_language = new QComboBox;
    m_language->setMinimumWidth(180);
    // activated comes from the user's own choice, not from setCurrentIndex(), so refresh() can
    // move the selection without setting the language again. The index works for m_locales because
    // loadLocales() fills both in the same order.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_locales.size())
            this->model().setTranscriptLocale(m_locales[index]);
    });
    transcribe->addRow(QStringLiteral("Language"), m_language);

    auto* progressRow = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressRow);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    m_progressLabel = new QLabel;
    progressColumn->addWidget(m_progressLabel);
    m_progress = new QProgressBar;
    // The bar counts in thousandths: refresh() sets 250 for a progress of 0.25.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Transcription progress"));
    progressColumn->addWidget(m_progress);
    transcribe->addRow(progressRow);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_transcribeJob)
            m_transcribeJob->cancel();
    });
    transcribe->addRow(m_cancel);
    m_transcribe = wideButton(QStringLiteral("Transcribe Recording"), QStringLiteral("waveform.badge.mic"));
    connect(m_transcribe, &QPushButton::clicked, this, [this] { this->model().jobs().transcribe(); });
    transcribe->addRow(m_transcribe);
    m_failure = new QLabel;
    m_failure->setWordWrap(true);
    setRed(m_failure);
    transcribe->addRow(m_failure);
    // A transcription that heard nothing says so, rather than leaving the
    // captions on and the list of lines empty without a word.
    m_noSpeech = new QLabel(EditorJobs::noSpeechText());
    m_noSpeech->setWordWrap(true);
    useSecondaryStyle(m_noSpeech);
    transcribe->addRow(m_noSpeech);

    m_captions = addSection(QStringLiteral("Captions"));
    m_show = addToggle(m_captions, QStringLiteral("Show captions"), [this](bool on) { setCaptionsShown(on); });
    m_size = new CommitSlider(QStringLiteral("Size"), controlRange::captionSize, factorText);
    connect(m_size, &CommitSlider::commit, this, &TranscriptPanel::setCaptionScale);
    m_captions->addRow(m_size);

    m_file = addSection(QStringLiteral("Caption File"), captionFileFooter(model.services().exportPolicy()));
    auto* saveRow = new QWidget;
    auto* saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    // One button per format, each capturing its format by value. They are kept in m_save so that
    // refresh() can enable or disable them together.
    for (Subtitles::Format format : allSubtitleFormats()) {
        auto* button = new QPushButton(QStringLiteral("Save ") + title(format));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this, format] { this->model().jobs().exportCaptions(format); });
        saveLayout->addWidget(button);
        m_save << button;
    }
    m_file->addRow(saveRow);
    // Saving is refused with its reason rather than writing an empty file.
    m_noCaptions = new QLabel;
    m_noCaptions->setWordWrap(true);
    useSecondaryStyle(m_noCaptions);
    m_file->addRow(m_noCaptions);
    // The file's name can be long ("Recording … (1).srt"): the link elides
    // it rather than widen the inspector's column.
    m_fileLink = new ElidedLinkButton;
    // The outputs are checked again at the click, since the job followed may have changed since
    // the link was last set.
    connect(m_fileLink, &QPushButton::clicked, this, [this] {
        if (m_subtitleJob && !m_subtitleJob->outputs().isEmpty() && m_subtitleJob->outputs().first().url)
            revealInFileManager({*m_subtitleJob->outputs().first().url});
    });
    m_file->addRow(m_fileLink);
    m_fileFailure = new QLabel;
    m_fileFailure->setWordWrap(true);
    setRed(m_fileFailure);
    m_file->addRow(m_fileFailure);

    m_lines = addSection(QStringLiteral("Transcript"));
    m_linesHolder = new QWidget;
    auto* lines = new QVBoxLayout(m_linesHolder);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    m_lines->addRow(m_linesHolder);

    // Changes to the edit, transcript or language refresh the whole panel. Playhead moves, which
    // come far more often, update the line marking alone.
    connect(&model, &EditorModel::editChanged, this, &TranscriptPanel::refresh);
    connect(&model, &EditorModel::transcriptChanged, this, &TranscriptPanel::refresh);
    connect(&model, &EditorModel::transcriptLocaleChanged, this, &TranscriptPanel::refresh);
    connect(&model, &EditorModel::currentTimeChanged, this, &TranscriptPanel::refreshCurrentLine);
    // The model may replace its jobs, so the panel follows the change signals here and lets
    // followJobs() attach to the jobs themselves.
    connect(&model.jobs(), &EditorJobs::transcribeJobChanged, this, &TranscriptPanel::followJobs);
    connect(&model.jobs(), &EditorJobs::subtitleJobChanged, this, &TranscriptPanel::followJobs);
    // Also does the first refresh(), which touches nearly every widget made above, so it has to
    // come after them.
    followJobs();
    // The language list is filled once the panel is up, as the recogniser's
    // models are looked up.
    QTimer::singleShot(0, this, [this] { loadLocales(Transcriber::supportedLocales(), QLocale().name()); });
}

// m_locales is set before the model's language, because transcriptLocaleChanged leads to
// refresh(), which looks the language up in that list.
void TranscriptPanel::loadLocales(const QStringList& locales, const QString& userLocale)
{
    m_locales = locales;
    m_language->clear();
    for (const QString& locale : locales)
        m_language->addItem(Transcriber::displayName(locale), locale);
    if (const auto replacement = replacementLocale(locales, model().transcriptLocale(), userLocale))
        model().setTranscriptLocale(*replacement);
    // Needed even when the language was kept, as the box has just been refilled and its selection
    // must be set again.
    refresh();
}

void TranscriptPanel::setCaptionsShown(bool shown)
{
    model().commands().commitChange([shown](EditModel& edit) { edit.captions.enabled = shown; },
        shown ? QStringLiteral("Show Captions") : QStringLiteral("Hide Captions"));
}

void TranscriptPanel::setCaptionScale(double scale)
{
    model().commands().commitChange([scale](EditModel& edit) { edit.captions.scale = scale; }, QStringLiteral("Change Caption Size"));
}

// A line's start is in source time, while the player seeks in output time. The conversion uses
// m_linesEdit, the edit the rows were built from, so a click agrees with the time the row shows.
void TranscriptPanel::seekToLine(const Transcript::Line& line)
{
    model().seek(m_linesEdit.outputTimeOrNext(line.start));
}

// Lets go of the previous jobs before attaching to the present ones. Without the disconnects, an
// old job would go on refreshing the panel, and a job that stayed the same would be connected
// twice after the other one changed.
void TranscriptPanel::followJobs()
{
    for (const auto& connection : m_jobConnections)
        disconnect(connection);
    m_jobConnections.clear();
    m_transcribeJob = model().jobs().transcribeJob();
    m_subtitleJob = model().jobs().subtitleJob();
    // Either job may be null, for instance before anything has been transcribed or saved.
    for (Job* job : {m_transcribeJob.data(), m_subtitleJob.data()}) {
        if (!job)
            continue;
        m_jobConnections << connect(job, &Job::stateChanged, this, &TranscriptPanel::refresh);
        m_jobConnections << connect(job, &Job::progressChanged, this, &TranscriptPanel::refresh);
        m_jobConnections << connect(job, &Job::outputsChanged, this, &TranscriptPanel::refresh);
    }
    refresh();
}

QString TranscriptPanel::transcriptionStatus() const
{
    // isVisibleTo(this) follows the hidden state of the parents up to the panel, so it sees the
    // row being hidden, yet works when the panel itself is not on screen.
    return m_progressLabel->isVisibleTo(this) ? m_progressLabel->text() : QString();
}

bool TranscriptPanel::transcriptionFailed() const
{
    return m_transcribeJob && m_transcribeJob->state().kind() == Kind::failed;
}

// isHidden() looks at the label's own flag and not at its parents, so refresh() has to hide the
// label as well as its row. The same holds for noCaptionsText() and captionFileStatus().
QString TranscriptPanel::noSpeechText() const
{
    return m_noSpeech->isHidden() ? QString() : m_noSpeech->text();
}

QString TranscriptPanel::noCaptionsText() const
{
    return m_noCaptions->isHidden() ? QString() : m_noCaptions->text();
}

// Gives the link's text after a successful save, the error after a failed one, and an empty string
// otherwise.
QString TranscriptPanel::captionFileStatus() const
{
    if (!m_fileLink->isHidden())
        return m_fileLink->text();
    if (!m_fileFailure->isHidden())
        return m_fileFailure->text();
    return {};
}

// Brings the whole panel in line with the model and the followed jobs. It may run at any time and
// repeatedly, as each progress step of a job calls it, so it must not commit changes itself.
void TranscriptPanel::refresh()
{
    const QString locale = model().transcriptLocale();
    // A language missing from the list gives index -1, which leaves the box without a selection.
    m_language->setCurrentIndex(int(m_locales.indexOf(locale)));

    const bool running = isActive(m_transcribeJob);
    const bool hasTranscript = model().transcript().has_value();
    // Whole rows are hidden through their widgets' parents. The progress label lies one level
    // deeper than the others, inside progressRow, hence the two steps up; nesting it differently
    // in the constructor would hide the wrong widget.
    m_progressLabel->parentWidget()->parentWidget()->setVisible(running);
    m_cancel->parentWidget()->setVisible(running);
    if (running) {
        m_progress->setValue(int(m_transcribeJob->progress() * 1000));
        m_progressLabel->setText(progressText(QString::fromUtf8("Transcribing… "), m_transcribeJob->progress()));
    }
    m_transcribe->parentWidget()->setVisible(!running);
    m_transcribe->setText(hasTranscript ? QStringLiteral("Transcribe Again") : QStringLiteral("Transcribe Recording"));
    m_transcribe->setEnabled(model().hasAudio());
    const bool failed = !running && transcriptionFailed();
    m_failure->setText(failed ? m_transcribeJob->state().message() : QString());
    m_failure->parentWidget()->setVisible(failed);
    // Silent means that a transcript exists but has no words. The note goes away while a new
    // transcription runs.
    const bool silent = !running && hasTranscript && model().transcript()->words.isEmpty();
    m_noSpeech->parentWidget()->setVisible(silent);
    m_noSpeech->setHidden(!silent);

    m_captions->setVisible(hasTranscript);
    m_file->setVisible(hasTranscript);
    // The export folder is a setting of its own, changed elsewhere.
    m_file->setFooter(captionFileFooter(model().services().exportPolicy()));
    m_lines->setVisible(hasTranscript);
    const CaptionStyle& captions = model().edit().captions;
    m_show->setChecked(captions.enabled);
    m_size->setValue(captions.scale);
    m_size->setEnabled(captions.enabled);

    // The reason doubles as the switch: an empty one enables the save buttons, and any other text
    // disables them and appears as their tooltip and in the note. Without a transcript it is not
    // asked for, as the section is hidden anyway.
    const QString noCaptions = hasTranscript ? model().jobs().noCaptionsReason() : QString();
    for (QPushButton* button : m_save) {
        button->setEnabled(noCaptions.isEmpty());
        button->setToolTip(noCaptions);
    }
    m_noCaptions->setText(noCaptions);
    m_noCaptions->parentWidget()->setVisible(!noCaptions.isEmpty());
    m_noCaptions->setHidden(noCaptions.isEmpty());

    QString fileName;
    QString fileFailure;
    // At most one of the two texts is filled. A queued, running or cancelled job, or one that
    // succeeded without a file, leaves both empty, so neither the link nor the error shows.
    if (m_subtitleJob) {
        const Job::State& state = m_subtitleJob->state();
        if (state.kind() == Kind::succeeded && !m_subtitleJob->outputs().isEmpty() && m_subtitleJob->outputs().first().url)
            fileName = QFileInfo(*m_subtitleJob->outputs().first().url).fileName();
        else if (state.kind() == Kind::failed)
            fileFailure = state.message();
    }
    // With no file name this text is meaningless, but the link is hidden just below, and
    // captionFileStatus() checks that before reading it.
    m_fileLink->setText(QStringLiteral("Show ") + fileName + QStringLiteral(" in Folder"));
    m_fileLink->parentWidget()->setVisible(!fileName.isEmpty());
    m_fileLink->setHidden(fileName.isEmpty());
    m_fileFailure->setText(fileFailure);
    m_fileFailure->parentWidget()->setVisible(!fileFailure.isEmpty());
    m_fileFailure->setHidden(fileFailure.isEmpty());

    rebuildLines();
}

// Makes the rows anew only when the lines or the edit differ from those last shown. refresh()
// comes here on each progress step too, and rebuilding then would waste work and replace a row in
// the middle of a click.
void TranscriptPanel::rebuildLines()
{
    const QList<Transcript::Line> lines = model().transcriptLines();
    const EditModel& edit = model().edit();
    if (lines == m_shownLines && edit == m_linesEdit && m_lineRows.size() == lines.size()) {
        refreshCurrentLine();
        return;
    }
    // A row's click can seek or otherwise lead back here, so the old rows are hidden now and
    // deleted later. The call also empties m_lineRows for the new ones.
    discardLater(m_lineRows);
    m_shownLines = lines;
    // A copy, kept both for the comparison above and for seekToLine().
    m_linesEdit = edit;
    // Each line as the captions have it: the words the edit keeps, from
    // where the first of them plays; a line it keeps nothing of shows whole, as cut.
    m_keptLines = model().transcript() ? Subtitles::keptLines(*model().transcript(), edit)
                                       : QList<std::optional<Transcript::Line>>();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // value() gives an empty optional past the end of the list, so a line without an entry is
        // treated as cut.
        const std::optional<Transcript::Line> kept = m_keptLines.value(i);
        const Transcript::Line line = kept.value_or(lines[i]);
        // The line is captured by value, so the row's click does not depend on the local list. A
        // kept line shows its first kept word's place on the edited timeline; a cut one can still
        // be clicked.
        auto* row = new LineRow(kept ? timeText(edit.outputTimeOrNext(kept->start)) : QStringLiteral("cut"), line.text,
            !kept, [this, line] { seekToLine(line); });
        row->setParent(m_linesHolder);
        m_linesHolder->layout()->addWidget(row);
        m_lineRows << row;
    }
    refreshCurrentLine();
}

void TranscriptPanel::refreshCurrentLine()
{
    const double source = model().edit().sourceTime(model().currentTime());
    for (int i = 0; i < m_lineRows.size(); ++i) {
        const std::optional<Transcript::Line> kept = m_keptLines.value(i);
        // The cast holds because rebuildLines() puts nothing but LineRow objects into m_lineRows;
        // m_keptLines has to stay in the same order as the rows.
        static_cast<LineRow*>(m_lineRows[i])->setCurrent(kept && kept->start <= source && source < kept->end);
    }
}

} // namespace orlentis
