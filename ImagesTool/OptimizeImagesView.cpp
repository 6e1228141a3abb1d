/*
 * Builds the page for optimizing PNGs and JPEGs and keeps it in step with its model. Controls call
 * the model's setters, the model signals a change, and a show function reads the model again and
 * updates its part of the page: the button, the settings, the run, the results or the folder
 * error. Result rows are made from the results model and refreshed in place when their data
 * changes. New behaviour therefore belongs in the model, with the widgets only reflecting it.
 */
#include "ImagesTool/OptimizeImagesView.h"

#include "ImagesTool/ConvertImagesModel.h"
#include "ImagesTool/OptimizeImagesTool.h"
#include "ImageQueueView.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/RowStackView.h"
#include "OrlentisUI/SliderValue.h"
#include "OrlentisCore/NumberText.h"
#include "OrlentisUI/Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace orlentis {

namespace {

// Wraps, so that a long sentence does not dictate the page's minimum width; the short note beside
// the buttons turns this off again.
QLabel* note(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, 0.85, parent);
    label->setWordWrap(true);
    return label;
}

// One finished, running or waiting file of the last run, drawn from its row
// of the results model.
class ResultRow : public QFrame {
public:
    ResultRow(const QModelIndex& index, std::function<void(const QStringList&)> reveal, QWidget* parent)
        : QFrame(parent)
        , m_index(index)
        , m_reveal(std::move(reveal))
    {
        setObjectName(QStringLiteral("resultRow"));
        // The selector limits the style to the frame named above. Without it the labels and the
        // button inside would inherit the background and the rounded corners.
        setStyleSheet(QStringLiteral("#resultRow { background: palette(alternate-base); border-radius: 10px; }"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(12);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(symbolIcon(QStringLiteral("photo"), imagesTeal()).pixmap(20, 20));
        layout->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        // Set once, since a row keeps its file for life; refresh() touches only the status, the
        // saving and the button.
        m_name = new MiddleElidedLabel(index.data().toString(), this);
        m_status = new QLabel(this);
        texts->addWidget(m_name);
        texts->addWidget(m_status);
        layout->addLayout(texts, 1);
        auto* saving = new QVBoxLayout;
        saving->setSpacing(4);
        m_saving = new QLabel(this);
        QFont bold = m_saving->font();
        bold.setWeight(QFont::DemiBold);
        m_saving->setFont(bold);
        QPalette teal = m_saving->palette();
        teal.setColor(QPalette::WindowText, imagesTeal());
        m_saving->setPalette(teal);
        m_saving->setAlignment(Qt::AlignRight);
        m_show = new QPushButton(tr("Show in Folder"), this);
        m_show->setFlat(true);
        // Each result row has one: said with its file's name.
        m_show->setAccessibleName(showInFolderName(index.data().toString()));
        saving->addWidget(m_saving, 0, Qt::AlignRight);
        saving->addWidget(m_show, 0, Qt::AlignRight);
        layout->addLayout(saving);
        connect(m_show, &QPushButton::clicked, this, [this] {
            // Read at the click and not when the row is built, because the path exists only once
            // the item is done.
            const QString output = m_index.data(OptimizationResultsModel::OutputPathRole).toString();
            if (!output.isEmpty())
                m_reveal({output});
        });
        refresh();
    }

    QStringList texts() const
    {
        // Asks whether the label was hidden within the row, not whether it is on screen, so the
        // answer is the same while the page itself is not shown.
        return {m_name->text(), m_status->text(), m_saving->isVisibleTo(this) ? m_saving->text() : QString()};
    }

    // Reads the row again; a row whose item is gone shows nothing new.
    void refresh()
    {
        if (!m_index.isValid())
            return;
        m_status->setText(m_index.data(OptimizationResultsModel::StatusRole).toString());
        QPalette palette = m_status->palette();
        // Set for both outcomes, so a row can also turn back from red. The grey is taken from the
        // PlaceholderText role, which is not overwritten here and stays available for the next
        // refresh.
        palette.setColor(QPalette::WindowText,
            m_index.data(OptimizationResultsModel::StatusIsErrorRole).toBool() ? QColor(Qt::red)
                                                                               : palette.color(QPalette::PlaceholderText));
        m_status->setPalette(palette);
        const QString saving = m_index.data(OptimizationResultsModel::SavingRole).toString();
        // Works as the test for a finished item, since even a file that did not shrink has a
        // saving text.
        const bool done = !saving.isEmpty();
        m_saving->setVisible(done);
        // A finished item without a local output path shows its saving but no button.
        m_show->setVisible(done && !m_index.data(OptimizationResultsModel::OutputPathRole).toString().isEmpty());
        m_saving->setText(saving);
    }

private:
    // Becomes invalid when start() resets the model. A plain index would go on naming a row number
    // that now belongs to another run.
    QPersistentModelIndex m_index;
    std::function<void(const QStringList&)> m_reveal;
    MiddleElidedLabel* m_name = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_saving = nullptr;
    QPushButton* m_show = nullptr;
};

} // namespace

// Builds the scrolling column from top to bottom, then the fixed rows under it, then makes the
// connections, and last fills each part from the model. The model is a member built from the
// initial files before any widget refers to it.
OptimizeImagesView::OptimizeImagesView(JobEngine& engine, const QStringList& initialFiles, QWidget* parent)
    : QWidget(parent)
    , m_model(engine, initialFiles)
    , m_chooser([](QWidget* parent) { return FileDialogs::chooseFolder(parent, tr("Save Copies To")); })
    , m_revealer(revealInFileManager)
{
    QWidget* column = makeScrollingColumn(this);
    // The cast is unchecked: makeScrollingColumn() has to give the column a QVBoxLayout, and this
    // widget too, for the page layout further down.
    auto* layout = static_cast<QVBoxLayout*>(column->layout());

    const ToolManifest& manifest = OptimizeImagesTool::staticManifest();
    // The accepted types come from the manifest, so the drop zone and the tool's description
    // cannot drift apart.
    m_dropZone = new DropZone(
        manifest.accepts, QStringLiteral("Drop PNGs or JPEGs to optimize"),
        [this](const QStringList& files) { m_model.dropMerge(files); }, column);
    layout->addWidget(m_dropZone);
    m_queue = new ImageQueueView(m_model.queue(), imagesTeal(), column);
    layout->addWidget(m_queue);

    auto* form = new QGroupBox(column);
    m_form = form;
    // The form takes just the height its rows need; spare height goes to the stretch at the
    // column's end.
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* formLayout = new QFormLayout(form);
    m_mode = new QComboBox(form);
    // The mode travels as the entry's data, so nothing depends on the order of the entries.
    // showSettings() finds the entry again by the same number.
    for (ImageOptimization::Mode mode : ImageOptimization::allModes())
        m_mode->addItem(title(mode), static_cast<int>(mode));
    formLayout->addRow(tr("Optimization"), m_mode);
    // Label and slider share one widget so that a single setVisible() hides both when the mode
    // does not use the quality.
    m_qualityRow = new QWidget(form);
    auto* qualityLayout = new QHBoxLayout(m_qualityRow);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    m_qualityLabel = new QLabel(m_qualityRow);
    // The slider's limits have to match the 0.4 to 0.95 that setQuality() clamps to; a wider
    // slider would have positions the model does not accept.
    m_quality = new QSlider(Qt::Horizontal, m_qualityRow);
    // In whole percents, as the label shows them: a key steps by one, a page by ten.
    m_quality->setRange(40, 95);
    m_quality->setSingleStep(1);
    m_quality->setPageStep(10);
    m_quality->setAccessibleName(tr("JPEG quality"));
    reportShownValue(m_quality, [](int position) { return wholeText(position) + QLatin1Char('%'); });
    qualityLayout->addWidget(m_qualityLabel);
    qualityLayout->addWidget(m_quality, 1);
    formLayout->addRow(m_qualityRow);
    m_modeNote = note(QString(), form);
    formLayout->addRow(m_modeNote);
    m_removeMetadata = new QCheckBox(tr("Remove camera, location and descriptive metadata"), form);
    formLayout->addRow(m_removeMetadata);
    formLayout->addRow(note(QStringLiteral("Color profiles and orientation are preserved. Files that cannot be made "
                                           "smaller are copied unchanged, including their metadata."),
        form));
    auto* destinationRow = new QWidget(form);
    auto* destinationLayout = new QHBoxLayout(destinationRow);
    destinationLayout->setContentsMargins(0, 0, 0, 0);
    destinationLayout->addWidget(new QLabel(tr("Save copies to"), destinationRow));
    m_destination = new MiddleElidedLabel(QString(), destinationRow);
    m_destination->setObjectName(QStringLiteral("destination"));
    destinationLayout->addWidget(m_destination, 1);
    auto* choose = new QPushButton(tr("Choose…"), destinationRow);
    m_reset = new QPushButton(tr("Reset"), destinationRow);
    destinationLayout->addWidget(choose);
    destinationLayout->addWidget(m_reset);
    formLayout->addRow(destinationRow);
    layout->addWidget(form);

    // Divider, header and rows sit in one widget, so the whole section can vanish while there are
    // no results.
    m_results = new QWidget(column);
    auto* resultsLayout = new QVBoxLayout(m_results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(18);
    resultsLayout->addWidget(makeDivider(m_results));
    auto* header = new QHBoxLayout;
    auto* resultsTitle = new QLabel(tr("Results"), m_results);
    useHeadlineFont(resultsTitle);
    header->addWidget(resultsTitle);
    header->addStretch(1);
    m_totalSaved = new QLabel(m_results);
    useHeadlineFont(m_totalSaved);
    QPalette teal = m_totalSaved->palette();
    teal.setColor(QPalette::WindowText, imagesTeal());
    m_totalSaved->setPalette(teal);
    header->addWidget(m_totalSaved);
    resultsLayout->addLayout(header);
    m_resultRows = new RowStackView(m_results);
    m_resultRows->setSpacing(18);
    // Makes the widget for a row of the results model. Nothing but ResultRow may be returned,
    // because the casts in the dataChanged handler and in resultRowTexts() do not check the type.
    m_resultRows->setModel(&m_model.resultsModel(), [this](const QModelIndex& index, QWidget* parent) -> QWidget* {
        // Goes through this view at the click instead of copying m_revealer, so existing rows
        // follow whatever it holds by then.
        return new ResultRow(
            index, [this](const QStringList& files) { m_revealer(files); }, parent);
    });
    resultsLayout->addWidget(m_resultRows);
    layout->addWidget(m_results);
    layout->addStretch(1);

    // The progress and the action row stay under the scrolling column, in
    // reach however long the queue and the results grow.
    auto* page = static_cast<QVBoxLayout*>(this->layout());
    m_progress = new QProgressBar(this);
    // Finer than whole percents, so that the bar moves smoothly over a long batch. showRun()
    // scales to match: a progress of 0.256 becomes 256.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(tr("Optimizing progress"));
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 8, 12, 0);
    progressRow->addWidget(m_progress);
    page->addLayout(progressRow);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 12, 0);
    QLabel* untouched = note(tr("Originals stay untouched."), this);
    untouched->setWordWrap(false);
    actions->addWidget(untouched);
    actions->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_optimize = new QPushButton(this);
    m_optimize->setObjectName(QStringLiteral("optimizeButton"));
    m_optimize->setDefault(true);
    actions->addWidget(m_cancel);
    actions->addWidget(m_optimize);
    page->addLayout(actions);

    // Connected only after the entries were added: the first addItem() moves the current index
    // from -1 to 0, which would otherwise set that mode in the model.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.setMode(static_cast<ImageOptimization::Mode>(m_mode->itemData(index).toInt()));
    });
    // Whole percents become the model's fraction, 85 giving 0.85; showSettings() does the reverse.
    connect(m_quality, &QSlider::valueChanged, this, [this](int value) { m_model.setQuality(value / 100.0); });
    connect(m_removeMetadata, &QCheckBox::toggled, &m_model, &OptimizeImagesModel::setRemoveMetadata);
    connect(choose, &QPushButton::clicked, this, &OptimizeImagesView::chooseFolder);
    // Gives the choice back to the output settings.
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model.setDestination(std::nullopt); });
    connect(m_cancel, &QPushButton::clicked, &m_model, &OptimizeImagesModel::cancel);
    connect(m_optimize, &QPushButton::clicked, this, [this] { m_model.optimize(); });

    connect(&m_model, &OptimizeImagesModel::filesChanged, this, &OptimizeImagesView::showFiles);
    connect(&m_model, &OptimizeImagesModel::settingsChanged, this, &OptimizeImagesView::showSettings);
    connect(&m_model, &OptimizeImagesModel::destinationChanged, this, &OptimizeImagesView::showSettings);
    // Without a chosen folder the destination text comes from the engine's policy, so a change
    // made outside this page has to show here too.
    connect(&engine, &JobEngine::outputPolicyChanged, this, &OptimizeImagesView::showSettings);
    connect(&m_model, &OptimizeImagesModel::jobChanged, this, &OptimizeImagesView::showRun);
    connect(&m_model, &OptimizeImagesModel::resultsChanged, this, &OptimizeImagesView::showResults);
    // Handles both a single row whose item changed and the full range that refreshAll() reports
    // after a change of the job.
    connect(&m_model.resultsModel(), &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& first, const QModelIndex& last) {
            for (int row = first.row(); row <= last.row(); ++row)
                if (auto* widget = static_cast<ResultRow*>(m_resultRows->rowWidget(row)))
                    widget->refresh();
            // A row that has just finished adds to the total, and resultsChanged is not emitted
            // for that.
            m_totalSaved->setText(m_model.totalSavedText());
        });
    connect(&m_model, &OptimizeImagesModel::folderErrorChanged, this, &OptimizeImagesView::showFolderError);
    // The signals report later changes only, so the starting state, initial files included, is
    // shown by hand.
    showFiles();
    showSettings();
    showRun();
    showResults();
}

QString OptimizeImagesView::destinationText() const
{
    return m_destination->text();
}

QString OptimizeImagesView::resultsHeaderText() const
{
    // Empty while the section is hidden, even though the label already holds a text for a total of
    // zero.
    return m_results->isVisibleTo(this) ? m_totalSaved->text() : QString();
}

QList<QStringList> OptimizeImagesView::resultRowTexts() const
{
    QList<QStringList> rows;
    // Each row gives its name, status and saving in that order, the last one empty until the item
    // is done.
    for (QWidget* widget : m_resultRows->rowWidgets())
        rows.append(static_cast<ResultRow*>(widget)->texts());
    return rows;
}

// Asks for a folder and hands either the folder or an error message to the model; the page follows
// from the model's signals.
void OptimizeImagesView::chooseFolder()
{
    if (!m_chooser)
        return;
    const std::optional<QString> folder = m_chooser(this);
    // No answer means the dialog was cancelled, and the earlier destination stays as it was.
    if (!folder)
        return;
    // Also turns down a path that names a plain file. The earlier destination is kept in this case
    // too.
    if (!QFileInfo(*folder).isDir()) {
        m_model.setFolderError(QStringLiteral("The folder “%1” doesn’t exist.").arg(*folder));
        return;
    }
    m_model.setDestination(folder);
}

void OptimizeImagesView::showFiles()
{
    m_optimize->setText(m_model.optimizeButtonTitle());
    // Asked here and again in showRun(), so the button follows changes of the queue as well as of
    // the job.
    m_optimize->setEnabled(m_model.canOptimize());
}

void OptimizeImagesView::showSettings()
{
    const ImageOptimization& settings = m_model.settings();
    // This comes back through currentIndexChanged with the mode the model already holds, and
    // setMode() stops there. The checkbox below works the same way.
    m_mode->setCurrentIndex(m_mode->findData(static_cast<int>(settings.mode)));
    m_qualityRow->setVisible(m_model.isQualityVisible());
    m_qualityLabel->setText(m_model.qualityLabel());
    // The slider knows whole percents only. Without the block a quality of 0.856 would show as 86
    // and come straight back as 0.86, changing the setting just by displaying it.
    const QSignalBlocker block(m_quality);
    m_quality->setValue(static_cast<int>(std::lround(settings.quality * 100)));
    m_modeNote->setText(m_model.modeNote());
    m_removeMetadata->setChecked(settings.removeMetadata);
    m_destination->setText(m_model.destinationText());
    // Reset has something to undo only while a folder is chosen.
    m_reset->setVisible(m_model.destination().has_value());
}

void OptimizeImagesView::showRun()
{
    const bool running = m_model.isRunning();
    // Locks the folder buttons along with the settings. The run works on its own copies, so a
    // change now would not reach it anyway.
    m_form->setEnabled(!running);
    m_cancel->setVisible(running);
    m_optimize->setEnabled(m_model.canOptimize());
    m_progress->setVisible(m_model.isProgressVisible());
    // Without a job the bar keeps its last value.
    if (Job* job = m_model.job())
        m_progress->setValue(static_cast<int>(std::lround(job->progress() * 1000)));
}

void OptimizeImagesView::showResults()
{
    // The rows are left to the row stack, which was given the model; only the total and the
    // section's visibility are set here.
    m_totalSaved->setText(m_model.totalSavedText());
    m_results->setVisible(!m_model.results().isEmpty());
}

void OptimizeImagesView::showFolderError()
{
    const std::optional<QString> message = m_model.folderError();
    // Clearing the message signals as well, and that second call ends here instead of opening
    // another box.
    if (!message)
        return;
    QMessageBox* alert = new QMessageBox(QMessageBox::Warning, tr("Couldn't choose folder"), *message, QMessageBox::Ok, this);
    // A new box is made for each message; without this, closed ones would pile up as children of
    // the page until it goes.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Cleared on closing, because setFolderError() ignores a message equal to the current one and
    // the same mistake made again would show nothing.
    connect(alert, &QMessageBox::finished, this, [this] { m_model.setFolderError(std::nullopt); });
    // Returns at once instead of waiting for the answer, which is why the clearing hangs on the
    // finished signal.
    alert->open();
}

} // namespace orlentis
