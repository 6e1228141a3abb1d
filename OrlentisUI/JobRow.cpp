// A job's row: rebuilt from the job's fields whenever the job reports a change.
#include "OrlentisUI/JobRow.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisCore/Job.h"
#include "OrlentisUI/FileReveal.h"

#include <QFileInfo>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orlentis {

namespace {

QColor failureRed() { return QColor(0xd7, 0x26, 0x1e); }

// Reads the placeholder colour, which styleRed leaves alone, so a label that was red can be turned
// back and repeated calls give the same result.
void styleSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, label->palette().color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

void styleRed(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, failureRed());
    label->setPalette(palette);
}

} // namespace

// Builds the widgets once and leaves their changing content to showJob, which the job's signals
// call again. The title is the exception: it is set here and not refreshed. With a null job
// nothing is connected, and showJob hides the button, the state and the bar.
JobRow::JobRow(Job* job, QWidget* parent)
    : QWidget(parent)
    , m_job(job)
    , m_revealer(revealInFileManager)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    // Without this QLabel would guess the format, and a title with tags in it could be laid out as
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_actionButton = new QPushButton(this);
    m_actionButton->setObjectName(QStringLiteral("action"));
    m_actionButton->setFlat(true);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    // Borderless, so the accent colour shows it can be pressed.
    QPalette actionPalette = m_actionButton->palette();
    actionPalette.setColor(QPalette::ButtonText, actionPalette.color(QPalette::Highlight));
    m_actionButton->setPalette(actionPalette);
    connect(m_actionButton, &QPushButton::clicked, this, [this] {
        if (!m_job)
            return;
        // The action is worked out again at the click from the job's present state, not from the
        // text on the button.
        switch (action(*m_job)) {
        case Action::cancel:
            m_job->cancel();
            break;
        case Action::showInFolder:
            revealOutputs();
            break;
        case Action::none:
            break;
        }
    });
    header->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName(QStringLiteral("state"));
    m_stateLabel->setTextFormat(Qt::PlainText);
    m_stateLabel->setWordWrap(true);
    layout->addWidget(m_stateLabel);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progress"));
    // Whole steps for a fraction: showJob turns a progress of 0.4 into 400.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);

    m_failureLayout = new QVBoxLayout;
    m_failureLayout->setSpacing(2);
    layout->addLayout(m_failureLayout);

    if (m_job) {
        m_title->setText(m_job->title());
        // Read as "<job>, progress bar, 40 %".
        m_progressBar->setAccessibleName(m_job->title());
        // Each of these leads to the same full refresh, so showJob need not know what changed.
        for (auto signal : {&Job::stateChanged, &Job::progressChanged, &Job::outputsChanged, &Job::failuresChanged, &Job::taskChanged})
            connect(m_job, signal, this, &JobRow::showJob);
    }
    showJob();
}

JobRow::~JobRow() = default;

// A failed job offers no button, even when it has output files.
JobRow::Action JobRow::action(const Job& job)
{
    switch (job.state().kind()) {
    case Job::State::Kind::queued:
    case Job::State::Kind::running:
        return Action::cancel;
    case Job::State::Kind::succeeded:
    case Job::State::Kind::cancelled:
        // Only where there is a file to show: a cancelled batch keeps what it finished.
        return outputFiles(job.outputs()).isEmpty() ? Action::none : Action::showInFolder;
    case Job::State::Kind::failed:
        return Action::none;
    }
    return Action::none;
}

// This choice drives the row: showJob takes visibility and colour from it, and stateText the
// words.
JobRow::StateLine JobRow::stateLine(const Job& job)
{
    switch (job.state().kind()) {
    case Job::State::Kind::queued:
        return StateLine::waiting;
    case Job::State::Kind::running:
        return StateLine::progress;
    case Job::State::Kind::succeeded:
        return StateLine::result;
    case Job::State::Kind::failed:
        return StateLine::failure;
    case Job::State::Kind::cancelled:
        return StateLine::cancelled;
    }
    return StateLine::waiting;
}

QString JobRow::stateText(const Job& job)
{
    switch (stateLine(job)) {
    case StateLine::waiting:
        return tr("Waiting…");
    case StateLine::progress:
        // Empty because the progress bar stands in the label's place.
        return {};
    case StateLine::result:
        return resultText(job.outputs());
    case StateLine::cancelled:
        return cancelledText(job.outputs());
    case StateLine::failure:
        return job.state().message();
    }
    return {};
}

QString JobRow::resultText(const Artifacts& outputs)
{
    // A job that wrote no file says what it did in words (what it found, or
    // that it found nothing); "0 files" would read as nothing at all.
    if (outputFiles(outputs).isEmpty()) {
        // Takes the first text that is more than blanks. With none, fileCountText below gives "0
        // files" after all.
        for (const Artifact& artifact : outputs) {
            if (artifact.text && !artifact.text->trimmed().isEmpty())
                return oneLine(*artifact.text);
        }
    }
    return fileCountText(outputs);
}

// Names the first file and counts the rest: A, B and C give "Cancelled. A and 2 more files were
// finished and kept."
QString JobRow::cancelledText(const Artifacts& outputs)
{
    QStringList names;
    for (const QString& file : outputFiles(outputs))
        names.append(QFileInfo(file).fileName());
    if (names.isEmpty())
        return tr("Cancelled");
    if (names.size() == 1)
        return tr("Cancelled. %1 was finished and kept.").arg(names.first());
    const qsizetype more = names.size() - 1;
    // One arg call fills all three places in a single pass, so a file name that contains "%2" is
    // left as it is.
    return tr("Cancelled. %1 and %2 more %3 were finished and kept.")
        .arg(names.first(), wholeText(more), more == 1 ? tr("file") : tr("files"));
}

QString JobRow::oneLine(const QString& text)
{
    constexpr qsizetype longest = 120;
    QString line = text.simplified();
    // The cut leaves room for the ellipsis: 150 characters become the first 119 and "…", 120 in
    // all, or fewer when trimming takes a space off the cut end.
    if (line.size() > longest)
        line = line.left(longest - 1).trimmed() + QStringLiteral("…");
    return line;
}

QString JobRow::fileCountText(const Artifacts& outputs)
{
    const qsizetype files = outputFiles(outputs).size();
    return wholeText(files) + (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QStringList JobRow::failureLines(const Job& job)
{
    QStringList lines;
    for (const Job::ItemFailure& failure : job.failures())
        lines.append(tr("%1: %2").arg(failure.item, failure.message));
    return lines;
}

// Artifacts without a url, such as those with text alone, are left out, so an empty list means
// there is no file to show or count.
QStringList JobRow::outputFiles(const Artifacts& outputs)
{
    QStringList files;
    for (const Artifact& artifact : outputs)
        if (artifact.url)
            files.append(*artifact.url);
    return files;
}

void JobRow::revealOutputs()
{
    if (m_job && m_revealer)
        m_revealer(outputFiles(m_job->outputs()));
}

// Replaces the file manager call set by the constructor. An empty function is allowed:
// revealOutputs then does nothing.
void JobRow::setRevealer(std::function<void(const QStringList&)> revealer)
{
    m_revealer = std::move(revealer);
}

// Sets the row anew from the job, whichever signal came. The widgets are reused between calls, so
// whatever one state sets, such as the tool tip or the red colour, has to be set back for the
// others.
void JobRow::showJob()
{
    if (!m_job) {
        m_actionButton->hide();
        m_stateLabel->hide();
        m_progressBar->hide();
        return;
    }
    const Action currentAction = action(*m_job);
    m_actionButton->setVisible(currentAction != Action::none);
    m_actionButton->setText(currentAction == Action::cancel ? tr("Cancel") : tr("Show in Folder"));
    // Which job's, where several rows have the same button.
    m_actionButton->setAccessibleName(currentAction == Action::cancel ? tr("Cancel %1").arg(m_job->title())
                                                                      : showInFolderName(m_job->title()));

    const StateLine line = stateLine(*m_job);
    m_progressBar->setVisible(line == StateLine::progress);
    // Clamped so that a value outside 0 to 1 stays on the bar: 1.2 gives 1000.
    m_progressBar->setValue(qRound(std::clamp(m_job->progress(), 0.0, 1.0) * 1000));
    m_stateLabel->setVisible(line != StateLine::progress);
    m_stateLabel->setText(stateText(*m_job));
    // What the library or the system said, for the curious and for bug reports.
    m_stateLabel->setToolTip(line == StateLine::failure ? m_job->state().details() : QString());
    if (line == StateLine::failure)
        styleRed(m_stateLabel);
    else
        styleSecondary(m_stateLabel);

    const QStringList lines = failureLines(*m_job);
    // Labels are reused by position. Going from three failures to one deletes the last two, which
    // also takes them out of the layout, and gives the first its new text.
    while (m_failureLabels.size() > lines.size())
        delete m_failureLabels.takeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == m_failureLabels.size()) {
            auto* label = new QLabel(this);
            label->setObjectName(QStringLiteral("failure"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            QFont caption = label->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            label->setFont(caption);
            styleRed(label);
            m_failureLayout->addWidget(label);
            m_failureLabels.append(label);
        }
        m_failureLabels[i]->setText(lines[i]);
        // What the library said, for the curious and for bug reports.
        m_failureLabels[i]->setToolTip(m_job->failures().value(i).details);
    }
}

} // namespace orlentis
