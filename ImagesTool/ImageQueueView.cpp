/*
 * Shows a file queue that belongs to someone else: a headline with the count and a Clear button
 * above the list of rows. The count and the widget's own visibility are both worked out again from
 * the model on each change it reports, so no copy of the queue is kept here that could fall
 * behind.
 */
#include "ImageQueueView.h"

#include "ImagesTool/ConvertImagesModel.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/QueuedFilesModel.h"
#include "OrlentisUI/QueuedFilesView.h"
#include "OrlentisUI/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

QColor imagesTeal()
{
    return QColor(0x14, 0x9a, 0x9a);
}

ImageQueueView::ImageQueueView(QueuedFilesModel& files, QColor symbolTint, QWidget* parent)
    : QWidget(parent)
    , m_files(files)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("queueHeader"));
    useHeadlineFont(m_header);
    header->addWidget(m_header);
    header->addStretch(1);
    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, &m_files, &QueuedFilesModel::clear);
    header->addWidget(clear);
    layout->addLayout(header);

    QueuedFilesView::Look look;
    look.symbol = symbolIcon(QStringLiteral("photo"), symbolTint);
    m_list = new QueuedFilesView(m_files, look, this);
    layout->addWidget(m_list);

    connect(&m_files, &QueuedFilesModel::filesChanged, this, &ImageQueueView::showCount);
    // The signal reports later changes only; files queued before this widget existed are counted
    // here.
    showCount();
}

QString ImageQueueView::headerText() const
{
    return m_header->text();
}

void ImageQueueView::showCount()
{
    m_header->setText(imagesReadyText(m_files.size()));
    // This hides the whole widget, headline and Clear button included, not just the rows.
    setVisible(!m_files.isEmpty());
}

} // namespace orlentis
