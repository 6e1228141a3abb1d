/*
 * Shows a list of queued image paths as a header with a count and one row per path. The widget
 * keeps no copy of the list: setFiles() throws away the old rows and builds new ones from what it
 * is given. The Clear and remove buttons change nothing here, they just call the two callbacks
 * given at construction, so rows disappear once the owner has edited its queue and called
 * setFiles() again.
 */
#include "ImagesTool/QueuedFilesView.h"

#include "ImagesTool/ConvertImagesModel.h"
#include "OrlentisUI/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {

QColor imagesTeal()
{
    return QColor(0x14, 0x9a, 0x9a);
}

QueuedFilesView::QueuedFilesView(
    QColor symbolTint, std::function<void(const QString&)> onRemove, std::function<void()> onClear, QWidget* parent)
    : QWidget(parent)
    , m_tint(std::move(symbolTint))
    , m_onRemove(std::move(onRemove))
    , m_onClear(std::move(onClear))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("queueHeader"));
    useHeadlineFont(m_header);
    header->addWidget(m_header);
    header->addStretch(1);
    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setFlat(true);
    // Both callbacks are called without a check, so the owner must pass real ones; calling an
    // empty std::function throws.
    connect(clear, &QPushButton::clicked, this, [this] { m_onClear(); });
    header->addWidget(clear);
    layout->addLayout(header);

    m_rows = new QVBoxLayout;
    m_rows->setSpacing(18);
    layout->addLayout(m_rows);
    // Nothing is queued yet and the header has no text, so the widget stays hidden until
    // setFiles() gets a non-empty list.
    setVisible(false);
}

QString QueuedFilesView::headerText() const
{
    return m_header->text();
}

void QueuedFilesView::setFiles(const QStringList& files)
{
    // Rows go later: a row's own remove button may be what asked for this.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // deleteLater() waits for the event loop, and the old row is still a child of this widget
        // until then. Hiding it keeps it from being drawn over the new rows.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt() hands over the layout item, and deleting it does not delete the widget inside.
        delete item;
    }
    m_header->setText(imagesReadyText(files.size()));
    const QIcon photo = symbolIcon(QStringLiteral("photo"), m_tint);
    const QIcon remove = symbolIcon(QStringLiteral("xmark"));
    for (const QString& file : files) {
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(photo.pixmap(16, 16));
        rowLayout->addWidget(symbol);
        // The stretch of 1 gives the name all spare width, which keeps the remove button at the
        // right edge.
        rowLayout->addWidget(new MiddleElidedLabel(fileName(file), row), 1);
        auto* removeButton = new QToolButton(row);
        removeButton->setIcon(remove);
        removeButton->setAutoRaise(true);
        removeButton->setAccessibleName(QStringLiteral("Remove ") + fileName(file));
        removeButton->setToolTip(removeButton->accessibleName());
        // The path is captured by value, since `files` may be gone by the time of the click. Rows
        // with the same path pass the same string, so the callback cannot tell which of them was
        // clicked.
        connect(removeButton, &QToolButton::clicked, this, [this, file] { m_onRemove(file); });
        rowLayout->addWidget(removeButton);
        m_rows->addWidget(row);
    }
    setVisible(!files.isEmpty());
}

} // namespace orlentis
