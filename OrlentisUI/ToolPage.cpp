// The generic tool page: header, permission banner and content, stacked.
#include "OrlentisUI/ToolPage.h"

#include "PermissionBanner.h"
#include "OrlentisUI/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orlentis {

// The page becomes the parent of content and so deletes it. A null content is replaced by an empty
// widget, which still takes up the space below the header.
ToolPage::ToolPage(ToolManifest manifest, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_manifest(std::move(manifest))
    , m_content(content)
{
    // Read from the member, since the parameter has been moved from by now.
    setWindowTitle(m_manifest.title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    // 28 is the logical size; at a ratio of 2 the pixmap has 56 pixels a side. Colour and ratio
    // are those at construction, as a pixmap doesn't follow later changes.
    symbol->setPixmap(symbolIcon(m_manifest.symbol, palette().color(QPalette::Highlight)).pixmap(QSize(28, 28), devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* summary = new QLabel(m_manifest.summary, this);
    summary->setObjectName(QStringLiteral("summary"));
    // Without this, a summary containing something like a tag could be shown as rich text.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    QPalette secondary = summary->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    summary->setPalette(secondary);
    header->addWidget(summary, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    // Hidden while empty so that header and content stand 16 apart; the page
    // refreshes it when shown, since a hidden banner gets no show events.
    m_banner = new PermissionBanner(m_manifest.permissions, this);
    m_banner->hide();
    connect(m_banner, &PermissionBanner::missingChanged, this, [this] { m_banner->setVisible(!m_banner->missing().isEmpty()); });
    layout->addWidget(m_banner);

    if (!m_content)
        m_content = new QWidget;
    m_content->setParent(this);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_content, 1);
}

// buildContent runs before the page is constructed, so it can't use the page as a parent; the
// other constructor sets that afterwards.
ToolPage::ToolPage(ToolManifest manifest, const std::function<QWidget*()>& buildContent, QWidget* parent)
    : ToolPage(std::move(manifest), buildContent ? buildContent() : nullptr, parent)
{
}

ToolPage::~ToolPage() = default;

void ToolPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_banner->refresh();
}

} // namespace orlentis
