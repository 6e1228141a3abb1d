// The Convert Video page's widgets (see VideoView.h).
#include "VideoView.h"

#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/JobFilterModel.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/QueuedFilesView.h"
#include "OrlentisUI/RowStackView.h"
#include "OrlentisUI/Symbols.h"
#include "VideoPageModel.h"
#include "VideoOps/VideoOperation.h"
#include "VideoTool/VideoToolModule.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrlentisUI/PageParts.h"

namespace orlentis {

namespace {

// Fills the box in the order of `cases`, through the title and rawValue overloads for the enum.
// The change handlers and showSettings translate between index and value by that same order, so
// items must not be sorted or inserted separately.
template <typename Enum>
QComboBox* picker(const QList<Enum>& cases, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (Enum value : cases)
        box->addItem(title(value), rawValue(value));
    return box;
}

std::optional<QString> chooseFolderWithDialog(QWidget* parent)
{
    return FileDialogs::chooseFolder(parent, QObject::tr("Choose Folder"));
}

} // namespace

// Builds the page from top to bottom, connects the model's signals and then fills the widgets
// once. The model is a child of the view and lives as long as it does.
VideoView::VideoView(JobEngine& engine, const QStringList& initialFiles, QWidget* parent)
    : QWidget(parent)
    , m_model(new VideoPageModel(engine, initialFiles, this))
    , m_folderChooser(chooseFolderWithDialog)
{
    auto* content = makeScrollingColumn(this);
    // The cast relies on makeScrollingColumn giving the content a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(content->layout());

    m_dropZone = new DropZone(
        VideoOperation::readableTypes(), tr("Drop videos here"),
        [this](const QStringList& files) { m_model->addFiles(files); }, content);
    column->addWidget(m_dropZone);

    auto* captionRow = new QHBoxLayout;
    m_caption = secondaryLabel({}, 0.92, content);
    m_caption->setObjectName(QStringLiteral("caption"));
    captionRow->addWidget(m_caption);
    captionRow->addStretch(1);
    auto* add = new QPushButton(symbolIcon(QStringLiteral("plus")), tr("Add Videos…"), content);
    add->setObjectName(QStringLiteral("addVideos"));
    connect(add, &QPushButton::clicked, this, &VideoView::chooseFiles);
    captionRow->addWidget(add);
    column->addLayout(captionRow);

    m_fileList = new QFrame(content);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    // The #fileList selector keeps the background and rounded corners on this frame; a rule
    // without it would also apply to the widgets inside. It depends on the object name set above.
    m_fileList->setStyleSheet(QStringLiteral("#fileList { background: palette(alternate-base); border-radius: 10px; }"));
    auto* fileListLayout = new QVBoxLayout(m_fileList);
    fileListLayout->setContentsMargins(0, 0, 0, 0);
    QueuedFilesView::Look look;
    look.symbol = symbolIcon(QStringLiteral("film"), QColor(0xaf, 0x52, 0xde));
    look.rowHeight = 42;
    // Asks the model on each call instead of storing an answer, because removing a file can change
    // which rows show the last one.
    look.dividerAfter = [model = m_model](int row) { return model->hasDividerAfter(row); };
    m_files = new QueuedFilesView(m_model->queue(), look, m_fileList);
    fileListLayout->addWidget(m_files);
    column->addWidget(m_fileList);

    auto* form = new QFormLayout;
    m_format = picker(VideoOperation::allFormats(), content);
    m_format->setObjectName(QStringLiteral("format"));
    m_codec = picker(VideoOperation::allCodecs(), content);
    m_codec->setObjectName(QStringLiteral("codec"));
    m_resolution = picker(VideoOperation::allResolutions(), content);
    m_resolution->setObjectName(QStringLiteral("resolution"));
    form->addRow(tr("Format"), m_format);
    form->addRow(tr("Codec"), m_codec);
    form->addRow(tr("Resolution"), m_resolution);
    auto* saveToRow = new QHBoxLayout;
    auto* saveTo = new MiddleElidedLabel(QString(), content);
    saveTo->setObjectName(QStringLiteral("saveTo"));
    m_saveTo = saveTo;
    saveToRow->addWidget(m_saveTo, 1);
    auto* choose = new QPushButton(tr("Choose…"), content);
    choose->setObjectName(QStringLiteral("choose"));
    connect(choose, &QPushButton::clicked, this, &VideoView::chooseFolder);
    saveToRow->addWidget(choose);
    m_reset = new QPushButton(tr("Reset"), content);
    m_reset->setObjectName(QStringLiteral("reset"));
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model->setDestination(std::nullopt); });
    saveToRow->addWidget(m_reset);
    form->addRow(tr("Save to"), saveToRow);
    column->addLayout(form);

    // Connected after the pickers are filled, so adding the first item, which selects it, does not
    // reach the model. The index is looked up in the list that filled the box; value() returns a
    // default for an index outside it, such as -1.
    connect(m_format, &QComboBox::currentIndexChanged, this,
        [this](int i) { m_model->setFormat(VideoOperation::allFormats().value(i)); });
    connect(m_codec, &QComboBox::currentIndexChanged, this,
        [this](int i) { m_model->setCodec(VideoOperation::allCodecs().value(i)); });
    connect(m_resolution, &QComboBox::currentIndexChanged, this,
        [this](int i) { m_model->setResolution(VideoOperation::allResolutions().value(i)); });

    m_conversions = new QWidget(content);
    m_conversions->setObjectName(QStringLiteral("conversions"));
    auto* conversions = new QVBoxLayout(m_conversions);
    conversions->setContentsMargins(0, 0, 0, 0);
    conversions->addWidget(makeDivider(m_conversions));
    auto* heading = new QLabel(tr("Conversions"), m_conversions);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    conversions->addWidget(heading);
    m_jobRows = new RowStackView(m_conversions);
    m_jobRows->setDividers(true);
    // Filters by the same tool id that VideoPageModel::convert gives its jobs; with another id new
    // conversions would not appear here.
    m_jobRows->setModel(new JobFilterModel(engine, VideoToolModule::staticManifest().id, std::nullopt, this),
        [](const QModelIndex& index, QWidget* parent) -> QWidget* {
            // The cast holds only while the rows' indexes come straight from the JobFilterModel
            // set here. A proxy model in between would break it.
            auto* jobs = static_cast<const JobFilterModel*>(index.model());
            return new JobRow(jobs->job(index.row()), parent);
        });
    conversions->addWidget(m_jobRows);
    column->addWidget(m_conversions);
    column->addStretch(1);

    // The Convert row stays under the scrolling column, in reach however
    // long the queue and the conversions grow.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 8, 12, 0);
    auto* note = secondaryLabel(tr("Originals are kept. Audio is included when present."), 0.85, this);
    note->setObjectName(QStringLiteral("note"));
    footer->addWidget(note);
    footer->addStretch(1);
    m_convert = new QPushButton(this);
    m_convert->setObjectName(QStringLiteral("convert"));
    m_convert->setDefault(true);
    connect(m_convert, &QPushButton::clicked, this, [this] { m_model->convert(); });
    footer->addWidget(m_convert);
    // Added to the view's own layout, not to the column's. That layout comes from
    // makeScrollingColumn, so this has to run after it.
    static_cast<QVBoxLayout*>(layout())->addLayout(footer);

    connect(m_model, &VideoPageModel::filesChanged, this, &VideoView::showFiles);
    connect(m_model, &VideoPageModel::settingsChanged, this, &VideoView::showSettings);
    connect(m_model, &VideoPageModel::destinationChanged, this, &VideoView::showDestination);
    connect(m_model, &VideoPageModel::importErrorChanged, this, &VideoView::showImportError);
    // The section follows the rows actually shown, not the model's conversionsChanged, so it is
    // updated once the row stack has changed.
    connect(m_jobRows, &RowStackView::rowsChanged, this, &VideoView::showConversions);
    // The initial files raised no signal, so the first state is read here. The import error needs
    // no call: it starts empty, and its alert is built on demand.
    showFiles();
    showSettings();
    showDestination();
    showConversions();
}

VideoView::~VideoView() = default;

void VideoView::chooseFiles()
{
    m_dropZone->chooseFiles();
}

void VideoView::chooseFolder()
{
    // A cancelled dialog returns no folder and leaves the earlier choice alone; only Reset clears
    // it.
    if (const auto folder = m_folderChooser(this))
        m_model->setDestination(folder);
}

// Takes effect at the next chooseFolder call. The chooser must not be empty, since calling an
// empty std::function throws.
void VideoView::setFolderChooser(FolderChooser chooser)
{
    m_folderChooser = std::move(chooser);
}

// Runs after every queue change, including the clearing at the end of a conversion's submission,
// which hides the list and disables Convert.
void VideoView::showFiles()
{
    const QStringList& files = m_model->files();
    m_fileList->setVisible(!files.isEmpty());
    m_caption->setText(m_model->captionText());
    m_convert->setText(m_model->convertButtonTitle());
    m_convert->setEnabled(m_model->canConvert());
}

void VideoView::showSettings()
{
    const VideoOperation& settings = m_model->settings();
    // Setting an index can fire the picker's handler and call the model again. When the user picks
    // MOV, setFormat stores it and the signal leads here, where index 1 is already current, so
    // nothing more happens. A value missing from the list would give -1 and leave the picker
    // blank.
    m_format->setCurrentIndex(int(VideoOperation::allFormats().indexOf(settings.format)));
    m_codec->setCurrentIndex(int(VideoOperation::allCodecs().indexOf(settings.codec)));
    m_resolution->setCurrentIndex(int(VideoOperation::allResolutions().indexOf(settings.resolution)));
}

void VideoView::showDestination()
{
    m_saveTo->setText(m_model->saveToText());
    // Depends on a folder chosen on this page. When the output settings name a folder the row
    // shows it, but there is nothing to reset.
    m_reset->setVisible(m_model->destination().has_value());
}

void VideoView::showImportError()
{
    const auto& error = m_model->importError();
    // Reached when the error is cleared, also from the alert's own finished handler. QDialog does
    // not emit finished for hide(), so this does not start another round.
    if (!error) {
        if (m_alert)
            m_alert->hide();
        return;
    }
    // Created at the first error and reused afterwards, so the finished handler is connected only
    // once.
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, tr("Couldn't select files"), {}, QMessageBox::Ok, this);
        m_alert->setObjectName(QStringLiteral("importAlert"));
        // Dismissing it by any means clears the error.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_model->setImportError(std::nullopt); });
    }
    m_alert->setText(tr("Couldn't select files"));
    m_alert->setInformativeText(*error);
    // Returns at once instead of waiting for the user, which is why the answer is handled through
    // finished.
    m_alert->open();
}

void VideoView::showConversions()
{
    // Before the first conversion this hides the heading and divider along with the empty row
    // stack.
    m_conversions->setVisible(m_jobRows->count() > 0);
}

} // namespace orlentis
