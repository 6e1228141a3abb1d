/*
 * Builds the tray popup from rows it paints itself, and works out the tray icon's look and the
 * popup's position. Typing goes to the model, whose queryChanged signal comes back to rebuild();
 * that refills the tool rows and ends in showRecentFiles(), which job changes also call directly.
 * Clicks and shortcuts go to the model, which does the navigating and closing. The icon and
 * placement functions are static and work from their arguments alone, so they need no panel
 * instance.
 */
#include "MenuBarPanel.h"

#include "RelativeDate.h"
#include "SearchRow.h"
#include "Style.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/JobListModel.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

// The switch has no default: the windows category, and a value outside the enum, leave it and take
// the widget's own text colour, which follows the palette.
QColor categoryColor(ToolCategory category, const QWidget* widget)
{
    switch (category) {
    case ToolCategory::video:
        return Palette::purple();
    case ToolCategory::audio:
        return Palette::pink();
    case ToolCategory::images:
        return Palette::blue();
    case ToolCategory::pdf:
    case ToolCategory::screen:
        return Palette::red();
    case ToolCategory::files:
        return Palette::indigo();
    case ToolCategory::windows:
        break;
    }
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

PanelRow::PanelRow(QIcon icon, QString text, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
{
    setText(std::move(text));
    setAttribute(Qt::WA_Hover);
    // Clicking a row must not take the keyboard focus away from the search field.
    setFocusPolicy(Qt::NoFocus);
}

QSize PanelRow::sizeHint() const
{
    // 288 is the panel's fixed width of 300 less the 6 pixel margins on both sides. The 12 added
    // to the height is the 6 pixel inset above and below that paintEvent() takes off again, which
    // leaves at least 20 for the 18 pixel icon.
    return {288, std::max(20, fontMetrics().height()) + 12};
}

void PanelRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PanelRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Lays the row out from the right: each trailing item moves `right` inwards, and the title gets
// what remains. In a row 288 wide, `inner` spans 12 to 275; a trailing icon moves `right` to 256,
// and the title, starting at 42, is elided to 214 pixels.
void PanelRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering || isDown()) {
        QPainterPath path;
        path.addRoundedRect(rect(), 6, 6);
        painter.fillPath(path, Palette::withOpacity(palette().color(QPalette::WindowText), 0.08));
    }
    const QRect inner = rect().adjusted(12, 6, -12, -6);
    const int h = inner.height();
    m_icon.paint(&painter, QRect(inner.left() + 1, inner.top() + (h - 18) / 2, 18, 18));
    int right = inner.right();
    if (!m_trailingIcon.isNull()) {
        m_trailingIcon.paint(&painter, QRect(right - 10, inner.top() + (h - 11) / 2, 11, 11));
        right -= 11 + 8;
    }
    if (!m_trailingText.isEmpty()) {
        QFont small = font();
        small.setPointSizeF(font().pointSizeF() * 12 / 13);
        painter.setFont(small);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const int w = QFontMetrics(small).horizontalAdvance(m_trailingText);
        painter.drawText(QRect(right - w, inner.top(), w, h), Qt::AlignVCenter, m_trailingText);
        right -= w + 8;
        // The title is elided with the metrics of the widget's own font, so it has to be drawn in
        // that font and not the smaller one.
        painter.setFont(font());
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const int left = inner.left() + 20 + 10;
    painter.drawText(QRect(left, inner.top(), std::max(0, right - left), h), Qt::AlignVCenter,
        fontMetrics().elidedText(text(), m_elide, std::max(0, right - left)));
}

MenuBarPanel::MenuBarPanel(const ToolRegistry& registry, JobEngine& engine, AppNavigation& navigation,
    MenuBarPanelModel::Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(new MenuBarPanelModel(registry, engine, navigation, std::move(actions), this))
{
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // 1. Search.
    SearchRow::Look look;
    look.margins = QMargins(10, 7, 10, 7);
    auto* search = new SearchRow(tr("Search tools"), look);
    m_search = search->field();
    m_clear = search->clearButton();
    m_hint = new QLabel(QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText));
    setRelativePointSize(m_hint, 11, QFont::Medium);
    styleSecondary(m_hint);
    m_hint->setContentsMargins(6, 2, 6, 2);
    // The background is worked out once from the palette at construction. HexArgb keeps the alpha,
    // which a plain #RRGGBB name would drop.
    m_hint->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; }")
                              .arg(Palette::withOpacity(palette().color(QPalette::WindowText), 0.06).name(QColor::HexArgb)));
    search->row()->addWidget(m_hint);
    auto* searchHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(searchHolder);
    holderLayout->setContentsMargins(12, 12, 12, 8);
    holderLayout->addWidget(search);
    layout->addWidget(searchHolder);

    // 2. Tools.
    auto* tools = new QWidget;
    m_tools = new QVBoxLayout(tools);
    m_tools->setContentsMargins(6, 0, 6, 0);
    m_tools->setSpacing(1);
    layout->addWidget(tools);

    // 3. Recent files.
    m_recentSection = new QWidget;
    auto* recentLayout = new QVBoxLayout(m_recentSection);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    recentLayout->setSpacing(0);
    auto* recentDivider = new QWidget;
    auto* recentDividerLayout = new QVBoxLayout(recentDivider);
    recentDividerLayout->setContentsMargins(12, 6, 12, 6);
    recentDividerLayout->addWidget(dividerLine());
    recentLayout->addWidget(recentDivider);
    auto* header = new QLabel(tr("Recent Files"));
    setRelativePointSize(header, 12);
    styleSecondary(header);
    header->setContentsMargins(18, 0, 18, 2);
    recentLayout->addWidget(header);
    auto* recentRows = new QWidget;
    m_recent = new QVBoxLayout(recentRows);
    m_recent->setContentsMargins(6, 0, 6, 0);
    m_recent->setSpacing(1);
    recentLayout->addWidget(recentRows);
    layout->addWidget(m_recentSection);

    // 4. Divider and 5. footer.
    auto* footerDivider = new QWidget;
    auto* footerDividerLayout = new QVBoxLayout(footerDivider);
    footerDividerLayout->setContentsMargins(12, 6, 12, 0);
    footerDividerLayout->addWidget(dividerLine());
    layout->addWidget(footerDivider);
    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(6, 6, 6, 6);
    footerLayout->setSpacing(1);
    const QColor ink = palette().color(QPalette::WindowText);
    struct Item {
        QString text;
        QString symbol;
        std::function<void()> action;
        QKeySequence shortcut;
    };
    // Row and shortcut share one action, so the two can't drift apart. connect() copies the
    // function, so the connections outlive this local array. Open has an empty key sequence and so
    // gets neither a shortcut nor a trailing label.
    const Item items[] = {
        {tr("Open"), "macwindow", [this] { m_model->open(SidebarItem::home()); }, {}},
        {tr("Settings"), "gearshape", [this] { m_model->open(SidebarItem::settings()); },
            QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {tr("Exit"), "power", [this] { m_model->quit(); }, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const Item& item : items) {
        auto* row = new PanelRow(symbolIcon(item.symbol, ink), item.text);
        if (!item.shortcut.isEmpty()) {
            row->setTrailingText(item.shortcut.toString(QKeySequence::NativeText));
            auto* shortcut = new QShortcut(item.shortcut, this);
            connect(shortcut, &QShortcut::activated, this, item.action);
        }
        connect(row, &QAbstractButton::clicked, this, item.action);
        footerLayout->addWidget(row);
        m_footerRows.append(row);
    }
    layout->addWidget(footer);

    auto* focus = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(focus, &QShortcut::activated, this, &MenuBarPanel::focusSearch);

    connect(m_search, &QLineEdit::textChanged, m_model, &MenuBarPanelModel::setQuery);
    connect(m_search, &QLineEdit::returnPressed, m_model, &MenuBarPanelModel::openFirstResult);
    connect(m_clear, &QToolButton::clicked, m_model, &MenuBarPanelModel::clearQuery);
    // The query can also change from the model's side, as when opening a page clears it, so the
    // field is brought into line here. The comparison leaves the cursor alone while the user
    // types. When setText() does run, its textChanged reaches setQuery() with the same text, which
    // returns without a signal, so the two don't loop.
    connect(m_model, &MenuBarPanelModel::queryChanged, this, [this] {
        if (m_search->text() != m_model->query())
            m_search->setText(m_model->query());
        rebuild();
    });
    // Recent files follow the engine's job model: a job that comes, goes or
    // finishes changes them; progress does not.
    JobListModel& jobs = JobListModel::of(engine);
    connect(&jobs, &QAbstractItemModel::rowsInserted, this, &MenuBarPanel::showRecentFiles);
    connect(&jobs, &QAbstractItemModel::rowsRemoved, this, &MenuBarPanel::showRecentFiles);
    connect(&jobs, &QAbstractItemModel::modelReset, this, &MenuBarPanel::showRecentFiles);
    connect(&jobs, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // An empty role list is Qt's way of saying that anything may have changed, and it
            // refreshes the rows. A change that lists the progress role is skipped even if it
            // names other roles too.
            if (!roles.contains(JobListModel::ProgressRole))
                showRecentFiles();
        });
    rebuild();
}

void MenuBarPanel::rebuild()
{
    const bool typed = !m_model->query().isEmpty();
    // The clear button and the shortcut hint take turns at the end of the search row: one shows
    // exactly when the other is hidden.
    m_clear->setVisible(typed);
    m_hint->setVisible(!typed);

    clearLayout(m_tools);
    // Emptied together with the layout, so that toolRows() lists just the rows built below, in the
    // order shown.
    m_toolRows.clear();
    const QList<ToolManifest> tools = m_model->tools();
    const QIcon chevron = symbolIcon("chevron.right", palette().color(QPalette::PlaceholderText));
    for (const ToolManifest& manifest : tools) {
        auto* row = new PanelRow(symbolIcon(manifest.symbol, categoryColor(manifest.category, this)), manifest.title);
        row->setTrailingIcon(chevron);
        // The click handler runs long after this loop, so it captures its own copy of the id and
        // not the manifest, which belongs to a local list.
        const QString id = manifest.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { m_model->open(SidebarItem::tool(id)); });
        m_tools->addWidget(row);
        m_toolRows.append(row);
    }
    if (tools.isEmpty()) {
        auto* none = new QLabel(m_model->noMatchText());
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        none->setContentsMargins(0, 12, 0, 12);
        styleSecondary(none);
        m_tools->addWidget(none);
    }
    // Typing hides the recent files and clearing the field brings them back, so they are refreshed
    // with each rebuild. This also fits the panel's size to the new tool rows.
    showRecentFiles();
}

void MenuBarPanel::showRecentFiles()
{
    const bool typed = !m_model->query().isEmpty();
    clearLayout(m_recent);
    m_recentRows.clear();
    // Typed text gives an empty list, which hides the whole section below, heading and divider
    // included. Spaces count as typed here, because the query is not trimmed.
    const QList<RecentFile> recent = typed ? QList<RecentFile>() : MenuBarPanelModel::recentFiles(m_model->engine());
    QFileIconProvider icons;
    for (const RecentFile& file : recent) {
        auto* row = new PanelRow(icons.icon(QFileInfo(file.path)), QFileInfo(file.path).fileName());
        row->setElideMode(Qt::ElideMiddle);
        row->setTrailingText(relativeDateText(file.date));
        row->setToolTip(tr("Show in Folder"));
        connect(row, &QAbstractButton::clicked, this, [this, file] { m_model->revealRecentFile(file); });
        m_recent->addWidget(row);
        m_recentRows.append(row);
    }
    m_recentSection->setVisible(!recent.isEmpty());
    // The number of rows may have changed, and a top-level widget does not shrink by itself when
    // its contents do.
    adjustSize();
}

QIcon MenuBarPanel::icon(const QColor& color, const std::optional<QColor>& outline)
{
    QIcon result;
    // One picture per scale, 18, 36 and 54 pixels wide, lets Qt pick a sharp one on denser
    // screens. The painter is scaled to match, so the coordinates stay in the 18 × 18 space.
    for (int scale : {1, 2, 3}) {
        QPixmap pixmap(18 * scale, 18 * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QPolygonF left({{2.5, 14.5}, {6.5, 4.5}, {10.5, 14.5}});
        const QPolygonF right({{7.5, 14.5}, {11.5, 4.5}, {15.5, 14.5}});
        // The edge goes underneath: a 4.5 wide stroke below a 3 wide one leaves 0.75 showing on
        // each side. Both chevrons are edged before either is filled in, so no edge cuts through
        // the other where they overlap.
        if (outline) {
            painter.setPen(QPen(*outline, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(left);
            painter.drawPolyline(right);
        }
        painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(left);
        painter.drawPolyline(right);
        // The painter has to finish before the pixmap it draws on is handed to the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QIcon MenuBarPanel::trayIcon(const std::optional<QColor>& panel)
{
    // The tray belongs to the desktop's panel, whose colour has nothing to do
    // with our own palette: a light window theme on a dark panel is common.
    const QColor light(0xFA, 0xFA, 0xFA);
    const QColor dark(0x11, 0x11, 0x11);
    if (!panel)
        return icon(light, dark);
    // Whichever stands out more, by the relative luminance that contrast
    // ratios are measured with (a mid-grey panel takes the dark one).
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double behind = luminance(*panel);
    // Contrast ratio is the lighter luminance plus 0.05 over the darker plus 0.05. Grey 128 has a
    // luminance of about 0.216, giving roughly 3.8 for the light icon and 4.8 for the dark one, so
    // dark wins. The formulas take the panel to lie between the two inks; on pure black `onDark`
    // drops to about 0.9, which still loses as it should. A tie goes to dark.
    const double onLight = (luminance(light) + 0.05) / (behind + 0.05);
    const double onDark = (behind + 0.05) / (luminance(dark) + 0.05);
    return icon(onLight > onDark ? light : dark);
}

std::optional<QColor> MenuBarPanel::panelColour(const QImage& iconArea)
{
    // This also turns away a null image, whose size is zero, before any pixel is read.
    if (iconArea.width() < 4 || iconArea.height() < 4)
        return std::nullopt;
    const QImage image = iconArea.convertToFormat(QImage::Format_RGB32);
    const QColor corners[] = {image.pixelColor(0, 0), image.pixelColor(image.width() - 1, 0),
        image.pixelColor(0, image.height() - 1), image.pixelColor(image.width() - 1, image.height() - 1)};
    for (const QColor& corner : corners) {
        // Each corner is compared with the first one only, and by lightness, not hue. With the
        // first at 0.50, corners at 0.36 and 0.64 both pass, although they differ from each other
        // by 0.28.
        if (std::abs(corner.lightnessF() - corners[0].lightnessF()) > 0.15)
            return std::nullopt;
    }
    int red = 0, green = 0, blue = 0;
    for (const QColor& corner : corners) {
        red += corner.red();
        green += corner.green();
        blue += corner.blue();
    }
    return QColor(red / 4, green / 4, blue / 4);
}

// Tries the four sides in order and takes the first that fits in `area` clear of the icon and
// pointer. For a 300 × 400 panel on a 1920 × 1080 area, with a 24 × 24 icon at (1800, 2) and the
// pointer on it, the space to avoid ends at y 29. Centring gives x 1661, clamped to 1620, so the
// panel opens below at (1620, 30).
QPoint MenuBarPanel::placement(const QSize& size, const QRect& icon, const QPoint& pointer, const QRect& area)
{
    constexpr int gap = 4;
    // What the panel must keep clear of: the icon, or the pointer where the
    // tray does not say where its icon is; both with a small margin.
    const QRect avoid = (icon.isValid() ? icon.united(QRect(pointer, QSize(1, 1))) : QRect(pointer, QSize(1, 1)))
                            .adjusted(-gap, -gap, gap, gap);
    // QRect::right() is the last pixel inside, hence the + 1. The inner max keeps the upper bound
    // from falling below the lower one when the panel is wider than the area, which std::clamp
    // does not allow; the panel then starts at the left edge.
    const auto clampX = [&](int x) { return std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width())); };
    const auto clampY = [&](int y) { return std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height())); };
    const int centreX = avoid.center().x() - size.width() / 2;
    const int centreY = avoid.center().y() - size.height() / 2;
    // Only the direction along the icon's side is clamped. Clamping the other one as well would
    // push the panel back over the icon instead of letting the test below reject that side.
    const QPoint candidates[] = {
        {clampX(centreX), avoid.bottom() + 1}, // below, as a menu under a top panel
        {clampX(centreX), avoid.top() - size.height()}, // above, for a bottom panel
        {avoid.right() + 1, clampY(centreY)}, // right of it, for a left panel
        {avoid.left() - size.width(), clampY(centreY)}, // left of it, for a right panel
    };
    for (const QPoint& topLeft : candidates) {
        const QRect placed(topLeft, size);
        if (area.contains(placed) && !placed.intersects(avoid))
            return topLeft;
    }
    // A panel larger than the room around the icon: on screen comes first.
    return {clampX(candidates[0].x()), clampY(candidates[0].y())};
}

bool MenuBarPanel::closedJustNow() const
{
    // The timer is invalid until the panel has been hidden once, so the very first click on the
    // icon is never swallowed.
    return m_hidden.isValid() && m_hidden.elapsed() < 400;
}

void MenuBarPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_hidden.start();
}

void MenuBarPanel::focusSearch()
{
    m_search->setFocus(Qt::PopupFocusReason);
}

void MenuBarPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Dates such as the age of a file, and whether the file still exists, change without any
    // signal from the job model, so the rows are made afresh at each opening.
    rebuild();
    focusSearch();
}

} // namespace orlentis
