/*
 * Builds the conversion page and keeps its widgets in step with the model. User input goes from a
 * widget's signal to a model setter, and the model's change signals come back to showFiles or
 * showConversion, which redraw from the model. The model therefore holds the state, and the
 * widgets only show it. The constructor creates the widgets first, connects them next, and fills
 * them from the model last.
 */
#include "ImagesTool/ConvertImagesView.h"

#include "ImagesTool/ConvertImagesTool.h"
#include "ImageQueueView.h"
#include "ImageOps/ImageConversion.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/SliderValue.h"
#include "OrlentisCore/NumberText.h"
#include "OrlentisUI/JobList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace orlentis {
namespace {
// The quality slider moves in thousandths over 0.3…1.0.
constexpr int kQualityScale = 1000;
} // namespace

ConvertImagesView::ConvertImagesView(JobEngine& engine, const QStringList& initialFiles, QWidget* parent)
    : QWidget(parent)
    , m_model(engine, initialFiles)
{
    // This has to come first: it also gives the view its own layout, to which the action row is
    // added at the end. Both layouts are cast unchecked, so both must be vertical box layouts.
    QWidget* column = makeScrollingColumn(this);
    auto* layout = static_cast<QVBoxLayout*>(column->layout());

    m_dropZone = new DropZone(
        ImageConversion::readableTypes(), QStringLiteral("Drop images here"),
        [this](const QStringList& files) { m_model.addFiles(files); }, column);
    layout->addWidget(m_dropZone);

    m_queue = new ImageQueueView(m_model.queue(), palette().color(QPalette::PlaceholderText), column);
    layout->addWidget(m_queue);

    auto* form = new QGroupBox(column);
    // The fixed vertical policy keeps the form at its natural height when the column has room to
    // spare.
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* formLayout = new QFormLayout(form);
    m_format = new QComboBox(form);
    // The enum value travels as the item's data, so the order of the list need not match the order
    // of the enum.
    for (ImageConversion::Format format : ImageConversion::allFormats())
        m_format->addItem(title(format), static_cast<int>(format));
    formLayout->addRow(tr("Convert to"), m_format);

    // Label and slider share one row widget, so that hiding it for a format without a quality
    // setting hides both.
    m_qualityRow = new QWidget(form);
    auto* qualityLayout = new QHBoxLayout(m_qualityRow);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    m_qualityLabel = new QLabel(m_qualityRow);
    m_quality = new QSlider(Qt::Horizontal, m_qualityRow);
    // Positions run from 300 to 1000, the same range that the model clamps the quality to.
    m_quality->setRange(static_cast<int>(0.3 * kQualityScale), kQualityScale);
    // Continuous to the mouse; a key steps by the whole percent the label shows.
    m_quality->setSingleStep(kQualityScale / 100);
    m_quality->setPageStep(kQualityScale / 10);
    // The spoken value uses the label's own conversion, so that both agree: position 857 is 85% in
    // each.
    reportShownValue(m_quality, [](int position) {
        return wholeText(ConvertImagesModel::qualityPercent(double(position) / kQualityScale)) + QLatin1Char('%');
    });
    // The label ("Quality 85%") names the slider for a screen reader.
    m_qualityLabel->setBuddy(m_quality);
    qualityLayout->addWidget(m_qualityLabel);
    qualityLayout->addWidget(m_quality, 1);
    formLayout->addRow(m_qualityRow);

    m_resize = new QCheckBox(tr("Resize"), form);
    formLayout->addRow(m_resize);

    m_pixelSizeRow = new QWidget(form);
    auto* pixelLayout = new QHBoxLayout(m_pixelSizeRow);
    pixelLayout->setContentsMargins(0, 0, 0, 0);
    m_pixelSizeLabel = new QLabel(m_pixelSizeRow);
    m_pixelSize = new QSpinBox(m_pixelSizeRow);
    m_pixelSizeLabel->setBuddy(m_pixelSize);
    m_pixelSize->setRange(ConvertImagesModel::minimumPixelSize, ConvertImagesModel::maximumPixelSize);
    m_pixelSize->setSingleStep(ConvertImagesModel::pixelSizeStep);
    pixelLayout->addWidget(m_pixelSizeLabel);
    pixelLayout->addStretch(1);
    pixelLayout->addWidget(m_pixelSize);
    formLayout->addRow(m_pixelSizeRow);

    m_keepMetadata = new QCheckBox(tr("Keep metadata"), form);
    formLayout->addRow(m_keepMetadata);
    layout->addWidget(form);

    layout->addWidget(makeDivider(column));
    auto* jobsTitle = new QLabel(tr("Jobs"), column);
    useHeadlineFont(jobsTitle);
    layout->addWidget(jobsTitle);
    // The id must be the one that the model submits its batches under, as it ties the list to this
    // tool's jobs.
    m_jobs = new JobList(engine, ConvertImagesTool::staticManifest().id, column);
    layout->addWidget(m_jobs);
    layout->addStretch(1);

    // The action row stays under the scrolling column, in reach however long
    // the queue and the jobs grow.
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 12, 0);
    auto* caption = new QLabel(tr("Originals stay untouched."), this);
    useSecondaryStyle(caption);
    actions->addWidget(caption);
    actions->addStretch(1);
    m_convert = new QPushButton(this);
    m_convert->setObjectName(QStringLiteral("convertButton"));
    m_convert->setDefault(true);
    actions->addWidget(m_convert);
    static_cast<QVBoxLayout*>(this->layout())->addLayout(actions);

    // The widgets are connected only after they have been set up. Adding the first item to an
    // empty combo box selects it, and setting the slider's range lifts its value from 0 to 300;
    // connected earlier, these would overwrite the model's format and quality.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.setFormat(static_cast<ImageConversion::Format>(m_format->itemData(index).toInt()));
    });
    connect(m_quality, &QSlider::valueChanged, this,
        [this](int value) { m_model.setQuality(static_cast<double>(value) / kQualityScale); });
    connect(m_resize, &QCheckBox::toggled, &m_model, &ConvertImagesModel::setResize);
    connect(m_pixelSize, &QSpinBox::valueChanged, &m_model, &ConvertImagesModel::setMaxPixelSize);
    connect(m_keepMetadata, &QCheckBox::toggled, &m_model, &ConvertImagesModel::setKeepMetadata);
    connect(m_convert, &QPushButton::clicked, this, [this] { m_model.convert(); });

    connect(&m_model, &ConvertImagesModel::filesChanged, this, &ConvertImagesView::showFiles);
    connect(&m_model, &ConvertImagesModel::conversionChanged, this, &ConvertImagesView::showConversion);
    connect(&m_model, &ConvertImagesModel::resizeChanged, this, &ConvertImagesView::showConversion);
    connect(&m_model, &ConvertImagesModel::maxPixelSizeChanged, this, &ConvertImagesView::showConversion);
    // No change signal has come from the model yet, so the first state is shown by hand.
    showFiles();
    showConversion();
}

void ConvertImagesView::showFiles()
{
    m_convert->setText(m_model.convertButtonTitle());
    m_convert->setEnabled(m_model.canConvert());
}

// Runs after any change of a setting and sets every control again. Except for the slider, the
// controls may signal back to the model, whose setters find the value unchanged and stop there.
void ConvertImagesView::showConversion()
{
    const ImageConversion& conversion = m_model.conversion();
    // The model's format must be among the listed ones; for another, findData gives -1 and nothing
    // would be selected.
    m_format->setCurrentIndex(m_format->findData(static_cast<int>(conversion.format)));
    m_qualityRow->setVisible(m_model.isQualityVisible());
    m_qualityLabel->setText(m_model.qualityLabel());
    // The slider knows only thousandths, so its signal could change the model: a quality of 0.8537
    // is shown at 854 and would be written back as 0.854. The block lasts to the end of the method
    // but covers the slider alone.
    const QSignalBlocker block(m_quality);
    // Rounding to the nearest position matters because the product can fall just below a whole
    // number, and cutting it would move the slider one step down.
    m_quality->setValue(static_cast<int>(std::lround(conversion.quality * kQualityScale)));
    m_resize->setChecked(m_model.resize());
    m_pixelSizeRow->setVisible(m_model.resize());
    m_pixelSizeLabel->setText(m_model.maxPixelSizeLabel());
    m_pixelSize->setValue(m_model.maxPixelSize());
    m_keepMetadata->setChecked(conversion.keepMetadata);
}

} // namespace orlentis
