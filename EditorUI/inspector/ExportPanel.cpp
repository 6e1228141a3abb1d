// The Export panel.
#include "inspector/ExportPanel.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisCore/Job.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/FileSharing.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "inspector/ExportSummary.h"
#include "inspector/InspectorSegments.h"
#include "EditorUI/views/TimeText.h"
#include "inspector/InspectorTexts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {

namespace {

// Labels do not let their text be selected by default. These show figures the user may want to
// copy, so selecting with the mouse is turned on.
QLabel* valueLabel()
{
    auto* label = new QLabel;
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A small button of the finished export's row.
QToolButton* resultButton(const QString& title, const QString& symbol, const QString& help)
{
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setText(title);
    // A tool button shows only its icon by default. This style puts the title next to it.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setToolTip(help);
    return button;
}

} // namespace

// The rows are built here once, mostly without content. The followJob() call at the end fills them
// through refresh(), so it must stay last, when every widget that refresh() touches exists.
ExportPanel::ExportPanel(EditorModel& model, QWidget* parent)
    : InspectorForm(model, parent)
{
    FormSection* form = addSection(QStringLiteral("Export"));
    m_form = form;
    m_presets = new QToolButton;
    m_presets->setText(QStringLiteral("Presets"));
    m_presets->setPopupMode(QToolButton::InstantPopup);
    m_presets->setAutoRaise(true);
    auto* menu = new QMenu(m_presets);
    for (const ExportPreset& preset : ExportSettings::presets()) {
        // The action keeps its own copy of the settings, because the loop's reference is gone when
        // the user opens the menu.
        const ExportSettings settings = preset.settings;
        menu->addAction(preset.name, this, [this, settings] { assign(settings); });
    }
    m_presets->setMenu(menu);
    form->setHeaderAccessory(m_presets);

    m_format = InspectorSegments::bound<ExportSettings::Format>(
        QStringLiteral("Format"), allExportFormats(),
        [](const ExportSettings::Format& f) { return title(f); },
        [this] { return this->model().settings().format; },
        [this](const ExportSettings::Format& f) {
            // Starts from the model's present settings and changes one field, so the size and the
            // frame rate keep their values. The size and frame rate handlers work the same way.
            ExportSettings settings = this->model().settings();
            settings.format = f;
            assign(settings);
        });
    m_format->setMinimumWidth(150);
    form->addRow(QStringLiteral("Format"), m_format);
    m_detail = noteLabel(QString());
    form->addRow(m_detail);
    m_size = InspectorSegments::bound<ExportSettings::Size>(
        QStringLiteral("Size"), allExportSizes(),
        [](const ExportSettings::Size& s) { return title(s); },
        [this] {
            const ExportSettings settings = this->model().settings();
            // Marks the size that names the dimensions really written, which can differ from
            // settings.size. The stored choice is left alone, so it can count again when the
            // canvas or the format changes.
            return shownSize(settings, this->model().edit().canvasSize(this->model().manifest().source.pixelSize));
        },
        [this](const ExportSettings::Size& s) {
            ExportSettings settings = this->model().settings();
            settings.size = s;
            assign(settings);
        });
    m_size->setMinimumWidth(150);
    form->addRow(QStringLiteral("Size"), m_size);
    m_sizeLimit = noteLabel(QString());
    m_sizeLimitRow = form->addRow(m_sizeLimit);
    // Starts without labels, because the rates depend on the format and the recording. refresh()
    // sets the labels and m_frameRates together, and the click handler uses the segment's index to
    // look up the rate.
    m_frameRate = new InspectorSegments(QStringLiteral("Frame Rate"), {});
    m_frameRate->setMinimumWidth(150);
    connect(m_frameRate, &InspectorSegments::clicked, this, [this](int index) {
        if (index < 0 || index >= m_frameRates.size())
            return;
        ExportSettings settings = this->model().settings();
        settings.fps = m_frameRates[index];
        assign(settings);
    });
    form->addRow(QStringLiteral("Frame Rate"), m_frameRate);
    m_dimensions = valueLabel();
    form->addRow(QStringLiteral("Dimensions"), m_dimensions);
    m_length = valueLabel();
    form->addRow(QStringLiteral("Length"), m_length);
    m_estimate = valueLabel();
    form->addRow(QStringLiteral("Estimated Size"), m_estimate);
    // A few seconds are exported to measure it: once the choice has settled.
    m_estimateDelay = new QTimer(this);
    m_estimateDelay->setSingleShot(true);
    m_estimateDelay->setInterval(estimateDelayMs);
    connect(m_estimateDelay, &QTimer::timeout, this, [this] {
        // Read when the delay ends, not when it began, so the measuring gets the latest choice.
        const ExportSettings settings = this->model().settings();
        // Each measuring has its own token, since followEstimate() cancels the one before.
        m_estimating = CancellationToken();
        // Noted when the measuring starts, not when its answer arrives. A refresh() in between
        // then finds the choice already handled and does not start it again.
        m_estimated = {{settings, this->model().edit()}};
        // The panel is deleted when the user goes to another section, which can happen before the
        // answer comes. The pointer is null then, and the answer is dropped.
        QPointer<ExportPanel> self(this);
        this->model().jobs().estimateExportSize(settings, m_estimating, [self](std::optional<double> bytes) {
            // The qualified name picks the free function that formats the bytes. Inside the class,
            // the plain name would mean the member that returns the label's text.
            if (self)
                self->m_estimate->setText(orlentis::estimateText(bytes));
        });
    });

    auto* area = new QWidget;
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 16, 0, 16);
    areaColumn->setSpacing(10);
    m_progress = new QProgressBar;
    // A thousand steps show tenths of a percent: a progress of 0.425 sets the bar to 425.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Export progress"));
    m_status = new QLabel;
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    areaColumn->addWidget(m_status);
    areaColumn->addWidget(m_progress);
    m_result = new QWidget;
    auto* resultColumn = new QVBoxLayout(m_result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(8);
    auto* nameRow = new QHBoxLayout;
    auto* check = new QLabel;
    check->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill"), QColor(0x34, 0xC7, 0x59)).pixmap(16, 16));
    nameRow->addWidget(check);
    m_resultName = new QLabel;
    QPalette green = m_resultName->palette();
    green.setColor(QPalette::WindowText, QColor(0x1F, 0x9D, 0x3F));
    m_resultName->setPalette(green);
    nameRow->addWidget(m_resultName, 1);
    resultColumn->addLayout(nameRow);
    auto* actions = new QHBoxLayout;
    m_copy = resultButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"),
        QStringLiteral("Copy the file, to paste into a chat, mail or file manager"));
    // The path is asked for at the click, so the button acts on the job the panel follows at that
    // moment. The two buttons below do likewise.
    connect(m_copy, &QToolButton::clicked, this, [this] { copyFilesToClipboard({resultPath()}); });
    m_openWith = resultButton(QStringLiteral("Open With…"), QStringLiteral("square.and.arrow.up"), QString());
    connect(m_openWith, &QToolButton::clicked, this, [this] { openWithChooser(resultPath()); });
    m_showInFolder = resultButton(QStringLiteral("Show in Folder"), QStringLiteral("folder"), QString());
    connect(m_showInFolder, &QToolButton::clicked, this, [this] { revealInFileManager({resultPath()}); });
    for (QToolButton* button : {m_copy, m_openWith, m_showInFolder})
        actions->addWidget(button);
    actions->addStretch(1);
    resultColumn->addLayout(actions);
    areaColumn->addWidget(m_result);
    m_export = new QPushButton;
    m_export->setDefault(true);
    m_export->setMinimumHeight(32);
    // One button starts and cancels. A queued job counts as running, so it can be cancelled before
    // it begins. exportRunning() is true only with a job, so m_job is not null in the first
    // branch.
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (exportRunning())
            m_job->cancel();
        else
            this->model().jobs().exportMovie();
    });
    areaColumn->addWidget(m_export);
    // Goes in before the column's last item, which keeps its place at the end. The area lies
    // outside m_form, so disabling the form during an export leaves the cancel button usable.
    column()->insertWidget(column()->count() - 1, area);

    connect(&model, &EditorModel::settingsChanged, this, &ExportPanel::refresh);
    connect(&model, &EditorModel::editChanged, this, &ExportPanel::refresh);
    connect(&model.jobs(), &EditorJobs::exportJobChanged, this, &ExportPanel::followJob);
    followJob();
}

ExportPanel::~ExportPanel()
{
    // Asks a measuring still under way to stop, as there is no label left to show its result.
    m_estimating.cancel();
}

// Called from refresh() while no export runs. It compares the present choice and edit with those
// of the last estimate and, if they differ, drops the old figure and starts the delay. The timer's
// handler then does the measuring.
void ExportPanel::followEstimate()
{
    const std::pair<ExportSettings, EditModel> wanted {model().settings(), model().edit()};
    // m_estimated is empty while the delay runs, so a refresh in that time goes on and starts the
    // delay anew.
    if (m_estimated == wanted)
        return;
    // A figure of another choice would mislead: none until the new one is in.
    m_estimating.cancel();
    m_estimated.reset();
    // Without clips there is nothing to export, and so no size to estimate.
    if (wanted.second.segments.isEmpty()) {
        // The empty edit counts as handled, so later refreshes return above until the choice or
        // the edit changes.
        m_estimated = wanted;
        m_estimate->clear();
        return;
    }
    m_estimate->setText(QString::fromUtf8("Estimating…"));
    // Starting a running timer begins its time again. With changes at 0, 100 and 300 ms there is
    // one measuring, at 700 ms.
    m_estimateDelay->start();
}

// Refreshes directly as well, so the controls show what the model holds even if setSettings sends
// no signal.
void ExportPanel::assign(const ExportSettings& settings)
{
    model().setSettings(settings);
    refresh();
}

bool ExportPanel::exportRunning() const
{
    if (!m_job)
        return false;
    const auto kind = m_job->state().kind();
    return kind == Job::State::Kind::queued || kind == Job::State::Kind::running;
}

// Moves the panel from the old job to the model's present one. The old connections are cut first,
// otherwise a job no longer shown would go on triggering refreshes. Without a job, the refresh
// shows the panel as it is before an export.
void ExportPanel::followJob()
{
    for (const auto& connection : m_jobConnections)
        disconnect(connection);
    m_jobConnections.clear();
    m_job = model().jobs().exportJob();
    if (m_job) {
        m_jobConnections << connect(m_job, &Job::stateChanged, this, &ExportPanel::refresh);
        m_jobConnections << connect(m_job, &Job::progressChanged, this, &ExportPanel::refresh);
        m_jobConnections << connect(m_job, &Job::outputsChanged, this, &ExportPanel::refresh);
    }
    refresh();
}

bool ExportPanel::frameRateRowShown() const
{
    // A single rate leaves nothing to choose. A movie of a 30 fps recording offers just 30, so the
    // row is hidden; at 60 fps it offers 30 and 60.
    return m_frameRates.size() >= 2;
}

QString ExportPanel::detailText() const { return m_detail->text(); }
QString ExportPanel::dimensionsText() const { return m_dimensions->text(); }
QString ExportPanel::lengthText() const { return m_length->text(); }
QString ExportPanel::estimateText() const { return m_estimate->text(); }
QString ExportPanel::statusText() const { return m_status->text(); }
// isHidden() asks whether the row itself was hidden, so the answer is also right while the panel
// is not on screen. isVisible() would be false then for every row.
QString ExportPanel::sizeLimitText() const { return m_sizeLimitRow->isHidden() ? QString() : m_sizeLimit->text(); }

// Empty unless the job succeeded and its first output has a path. refresh() uses this to decide
// whether to show the result row.
QString ExportPanel::resultPath() const
{
    if (!m_job || m_job->state().kind() != Job::State::Kind::succeeded || m_job->outputs().isEmpty())
        return {};
    return m_job->outputs().first().url.value_or(QString());
}

// Brings every row in line with the model and the job. It runs for each change of the settings,
// the edit or the job, including each progress report, so it keeps nothing from the run before and
// sets both the shown and the hidden state of what it controls.
void ExportPanel::refresh()
{
    const ExportSettings settings = model().settings();
    const RecordingManifest& manifest = model().manifest();
    const EditModel& edit = model().edit();
    // Any fraction is dropped, and a rate below 1 counts as 1.
    const int sourceFPS = std::max<int>(int(manifest.source.fps), 1);
    const QSizeF canvas = edit.canvasSize(manifest.source.pixelSize);

    m_format->refresh();
    m_size->refresh();
    // A GIF is never larger than its limit: the sizes it would shrink are
    // shown unavailable, and the line under them says why.
    // A size above the recording's writes the recording's own: only
    // "Original" names that.
    const QList<ExportSettings::Size> unavailable = sizesUnavailableForGif(settings, canvas);
    const QList<ExportSettings::Size> larger = sizesLargerThanRecording(settings, canvas);
    const QList<ExportSettings::Size> sizes = allExportSizes();
    // Segments and sizes are matched by index, so the control must list the sizes in the order of
    // allExportSizes().
    for (int i = 0; i < m_size->count() && i < sizes.size(); ++i) {
        const bool gifLimit = unavailable.contains(sizes[i]);
        // The GIF limit goes first. Several sizes cut to the same GIF dimensions also count as
        // larger than the recording, and that reason would be the wrong one to show.
        const bool tooLarge = !gifLimit && larger.contains(sizes[i]);
        m_size->segment(i)->setEnabled(!gifLimit && !tooLarge);
        m_size->segment(i)->setToolTip(gifLimit ? gifSizeUnavailableText()
                : tooLarge                      ? sizeLargerThanRecordingText(settings, canvas)
                                                : QString());
    }
    m_sizeLimit->setText(gifSizeLimitText(settings, canvas));
    m_sizeLimitRow->setVisible(!unavailable.isEmpty());
    m_detail->setText(detail(settings.format));
    m_frameRates = frameRateChoices(settings.format, sourceFPS);
    QStringList rateLabels;
    for (int rate : m_frameRates)
        rateLabels << wholeText(rate) + QStringLiteral(" fps");
    // Progress reports come through here too, so the labels are replaced only when they differ.
    if (rateLabels != m_frameRate->labels())
        m_frameRate->setLabels(rateLabels);
    m_frameRate->setSelectedIndex(int(m_frameRates.indexOf(shownFrameRate(settings, sourceFPS))));
    // The row is the grandparent of its segments, so this line depends on how addRow nests a
    // labelled row.
    m_frameRate->parentWidget()->parentWidget()->setVisible(frameRateRowShown());
    m_dimensions->setText(orlentis::dimensionsText(settings, canvas));
    m_length->setText(timeText(edit.outputDuration()));
    const bool running = exportRunning();
    // The export itself needs the processor more.
    if (!running)
        followEstimate();
    m_form->setEnabled(!running);
    m_progress->setVisible(running);
    // Both start hidden, and the branches below show what fits the job's state. A state without a
    // branch of its own shows neither.
    m_result->setVisible(false);
    m_status->setVisible(false);
    // Taken afresh each time, so the red of a failed export does not stay for the next message.
    QPalette statusPalette = palette();
    if (running) {
        m_progress->setValue(int(m_job->progress() * 1000));
        m_status->setText(progressText(QString::fromUtf8("Exporting… "), m_job->progress()));
        m_status->setVisible(true);
    } else if (m_job) {
        switch (m_job->state().kind()) {
        case Job::State::Kind::succeeded:
            // A job that succeeded without a path for its output shows no result row, as its
            // buttons would have no file to act on.
            if (const QString path = resultPath(); !path.isEmpty()) {
                m_resultName->setText(QFileInfo(path).fileName());
                m_result->setVisible(true);
            }
            m_status->clear();
            break;
        case Job::State::Kind::cancelled:
            m_status->setText(QStringLiteral("Export cancelled."));
            statusPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
            m_status->setVisible(true);
            break;
        case Job::State::Kind::failed:
            m_status->setText(m_job->state().message());
            statusPalette.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
            m_status->setVisible(true);
            break;
        default:
            break;
        }
    } else {
        m_status->clear();
    }
    // An edit of 0 seconds has not one frame to export.
    const QString nothing = nothingToExportText(edit.outputDuration());
    // This overrides what the job left: once the edit is empty, the earlier file's row gives way
    // to the reason. During an export the progress line stays.
    if (!running && !nothing.isEmpty()) {
        m_result->setVisible(false);
        m_status->setText(nothing);
        statusPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        m_status->setVisible(true);
    }
    // Stays enabled during an export even if the edit has become empty meanwhile, because the
    // button cancels then.
    m_export->setEnabled(running || nothing.isEmpty());
    m_status->setPalette(statusPalette);
    if (running) {
        m_export->setText(QStringLiteral("Cancel Export"));
        m_export->setIcon(QIcon());
    } else {
        m_export->setText(settings.format == ExportSettings::Format::gif ? QStringLiteral("Export GIF") : QStringLiteral("Export Video"));
    }
}

} // namespace orlentis
