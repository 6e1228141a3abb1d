/*
 * Lays out the sidebar and the detail column and keeps both in step with AppShellModel, which
 * holds the selection and the query. Input from the list, the search field and the footer goes to
 * the model, whose signals come back to refill the rows, move the highlight or replace the page.
 * Filling the list and setting its current row can also raise selection signals, so m_syncing
 * marks those changes as not the user's. showPage compares identity strings and keeps the present
 * page when they match. The constructor fills the sidebar and shows the first page itself, because
 * the model takes its initial selection without emitting a signal.
 */
#include "AppShell.h"
#include "OrlentisCore/NumberText.h"

#include "AboutView.h"
#include "HomeView.h"
#include "SettingsView.h"
#include "Style.h"
#include "ToolCatalog.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/JobList.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/PageParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

namespace orlentis {
namespace {

constexpr int pageRole = Qt::UserRole + 1; // "home" or a tool id

// Fixed strings are enough for Home, Jobs, Settings and About: asking for one that is already open
// keeps its page. showPage takes a tool's identity from the model instead, since that one also
// changes with each route.
QString identityOf(const SidebarItem& page)
{
    switch (page.kind()) {
    case SidebarItem::Kind::home:
        return QStringLiteral("home");
    case SidebarItem::Kind::tool:
        return QStringLiteral("tool:") + page.toolID();
    case SidebarItem::Kind::jobs:
        return QStringLiteral("jobs");
    case SidebarItem::Kind::settings:
        return QStringLiteral("settings");
    case SidebarItem::Kind::about:
        return QStringLiteral("about");
    }
    return {};
}

// The page a row of the sidebar's list opens; none for a section's header.
std::optional<SidebarItem> pageOfRow(const QTreeWidgetItem* row)
{
    // A section's header has nothing stored under pageRole, so its key reads as an empty string.
    // The loops over the rows rely on the same rule to pass over headers.
    const QString key = row->data(0, pageRole).toString();
    if (key.isEmpty())
        return std::nullopt;
    return key == QLatin1String("home") ? SidebarItem::home() : SidebarItem::tool(key);
}

} // namespace

SidebarFooterButton::SidebarFooterButton(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(symbolIcon(symbol))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
}

void SidebarFooterButton::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    update();
}

void SidebarFooterButton::setSelected(bool selected)
{
    // syncSidebarSelection calls this on each footer button whenever the page changes, so a button
    // whose state stays the same skips the repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize SidebarFooterButton::sizeHint() const
{
    // The 10 extra pixels are the 5 above and 5 below that paintEvent takes off again: with a line
    // height of 17 the hint is 27, and the text gets its 17 back.
    return {180, fontMetrics().height() + 10};
}

void SidebarFooterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(rect(), 6, 6);
        painter.fillPath(path, Palette::withOpacity(palette().color(QPalette::WindowText), 0.1));
    }
    const QRect inner = rect().adjusted(8, 5, -8, -5);
    // The icon shrinks with the row but never grows past 16. An inner height of 14 gives a
    // 14-pixel icon with no offset; an inner height of 20 gives 16 pixels, moved down by 2 to the
    // middle.
    const int icon = std::min(16, inner.height());
    m_icon.paint(&painter, QRect(inner.left(), inner.top() + (inner.height() - icon) / 2, icon, icon));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inner.adjusted(icon + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    // A count of zero paints nothing, so an idle Jobs button looks like the other two.
    if (m_count > 0) {
        QFont caption = font();
        // Scales with the widget's own font: 13 points give 10.5, and 10 points give about 8.1.
        caption.setPointSizeF(font().pointSizeF() * 10.5 / 13);
        caption.setStyleHint(QFont::Monospace); // digits of equal width
        painter.setFont(caption);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, wholeText(m_count));
    }
    // QAbstractButton paints nothing of its own, so the focus ring has to be drawn here. It comes
    // last, so that the fill of a selected button cannot cover it.
    paintFocusRing(painter, this, QRectF(rect()), 6);
}

// The model is a child of this widget and is built from m_services, which is declared before
// m_model and therefore initialised first. Services holds references to the registry, engine,
// navigation and updates, so those objects must outlive the shell.
AppShell::AppShell(Services services, const SidebarItem& initial, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_model(new AppShellModel(m_services.registry, m_services.engine, m_services.navigation, initial, this))
{
    ensureResources();
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    // By default a splitter lets a drag collapse a child to nothing, whatever its minimum width;
    // this makes the sidebar's 200 pixels a real limit.
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // Sidebar: header, search, list, footer.
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(200);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->setSpacing(10);
    auto* logo = new QLabel;
    logo->setPixmap(logoPixmap(36, devicePixelRatioF()));
    headerLayout->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Orlentis"));
    setRelativePointSize(name, 13, QFont::DemiBold);
    headerLayout->addWidget(name);
    headerLayout->addStretch(1);
    side->addWidget(header);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(tr("Find a tool"));
    m_search->setAccessibleName(tr("Find a tool"));
    m_search->setClearButtonEnabled(true);
    auto* searchHolder = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchHolder);
    searchLayout->setContentsMargins(10, 0, 10, 6);
    searchLayout->addWidget(m_search);
    side->addWidget(searchHolder);

    m_list = new QTreeWidget;
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setIndentation(0);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setAccessibleName(tr("Tools"));
    // Reached by Tab or from "Find a tool" with no row current (the page
    // open is none of the list's), the list marks its first row without
    // opening it.
    makeFirstRowCurrentOnFocus(m_list);
    m_list->setStyleSheet(QStringLiteral("QTreeWidget { padding: 0 6px; } QTreeWidget::item { padding: 3px 4px; }"));
    side->addWidget(m_list, 1);

    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(10, 8, 10, 8);
    footerLayout->setSpacing(1);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    side->addWidget(line);
    struct Footer {
        QString symbol;
        QString text;
        SidebarItem page;
    };
    // The order matters: the job count goes to m_footer.first(), and syncSidebarSelection
    // addresses Jobs, Settings and About as 0, 1 and 2. A new entry in front of or between these
    // has to be matched there.
    for (const Footer& item : {Footer {"tray.full", tr("Jobs"), SidebarItem::jobs()},
             Footer {"gearshape", tr("Settings"), SidebarItem::settings()},
             Footer {"info.circle", tr("About"), SidebarItem::about()}}) {
        auto* button = new SidebarFooterButton(item.symbol, item.text);
        // The lambda needs its own copy, as the items of this loop are gone by the time a button
        // is clicked.
        const SidebarItem page = item.page;
        connect(button, &QAbstractButton::clicked, this, [this, page] { m_model->selectPage(page); });
        footerLayout->addWidget(button);
        m_footer.append(button);
    }
    side->addWidget(footer);
    split->addWidget(sidebar);

    // A page taller than the window (a small screen) scrolls as a whole;
    // pages that scroll their own content fill it as they did without.
    m_detail = makeScrollArea();
    m_detail->setObjectName(QStringLiteral("pageScroll"));
    split->addWidget(m_detail);
    // When the window is resized, the detail column takes the extra width and the sidebar keeps
    // its own. The sizes below are only the starting split, which Qt fits to the width there is.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({230, 900});

    connect(m_search, &QLineEdit::textChanged, m_model, &AppShellModel::setQuery);
    connect(m_search, &QLineEdit::returnPressed, this, &AppShell::openFirstMatch);
    m_search->installEventFilter(this);
    connect(m_model, &AppShellModel::queryChanged, this, [this] {
        // The two differ when the model clears the query itself, as route and selectPage do. While
        // the user types they already agree, and calling setText regardless would throw the cursor
        // to the end of the text at each keystroke. The textChanged that setText raises ends in
        // setQuery, which ignores an equal text.
        if (m_search->text() != m_model->query())
            m_search->setText(m_model->query());
        rebuildSidebar();
    });
    connect(m_model, &AppShellModel::selectionChanged, this, [this] {
        syncSidebarSelection();
        showPage();
    });
    // A route to the tool already selected leaves the selection as it is, so no selectionChanged
    // comes. The row's highlight is still right, and only the page has to be replaced.
    connect(m_model, &AppShellModel::routed, this, &AppShell::showPage);
    connect(m_model, &AppShellModel::activeJobCountChanged, this,
        [this] { m_footer.first()->setCount(m_model->activeJobCount()); });
    // A row chosen (by the arrows, Space or a click) opens its page; a row
    // only made current does not.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Changes made by rebuildSidebar and syncSidebarSelection arrive here too and must not be
        // written back to the model. An empty selection is not passed on either: the page stays
        // open when, for example, the search results do not contain it.
        const QList<QTreeWidgetItem*> chosen = m_list->selectedItems();
        if (m_syncing || chosen.isEmpty())
            return;
        if (const std::optional<SidebarItem> page = pageOfRow(chosen.first()))
            m_model->setSelection(*page);
    });
    // Return opens the current row's page and goes to it.
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (const std::optional<SidebarItem> page = pageOfRow(item)) {
            // selectionChanged runs showPage before this call returns, so m_page is already the
            // new page on the next line. The explicit focus call is needed because showPage leaves
            // the focus in the list, and does nothing at all when the row's page is already open.
            m_model->setSelection(*page);
            focusFirstControl(m_page);
        }
    });

    // A control of the page that goes away (hidden, disabled) while it has
    // the focus hands it to its neighbour on the page, not to whatever Qt
    // finds next, which is often "Find a tool", its text selected.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (m_replacingPage || !m_page || !old || !m_page->isAncestorOf(old) || (now && m_page->isAncestorOf(now)))
            return;
        // Switching to another window also takes the focus away, with now null, but the old
        // control is then still visible and enabled, so nothing is moved.
        if (old->isVisible() && old->isEnabled())
            return; // the user moved on
        if (QWidget* neighbour = neighbourOf(old, m_page))
            neighbour->setFocus(Qt::OtherFocusReason);
    });

    // The signal reports only later changes; jobs already active at this point have to be read
    // once.
    m_footer.first()->setCount(m_model->activeJobCount());
    rebuildSidebar();
    showPage();
}

QStringList AppShell::sidebarRows() const
{
    QStringList rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        rows.append(m_list->topLevelItem(i)->text(0));
    return rows;
}

// Refills the whole list from the model: matching tools alone while searching, otherwise Home
// followed by each section's header and tools. Clearing the list destroys the row items and the
// highlight with them, so no item pointer may be kept across this call, and the highlight is
// restored from the model's page at the end.
void AppShell::rebuildSidebar()
{
    m_syncing = true;
    m_list->clear();
    auto addTool = [this](const ToolManifest& manifest) {
        auto* item = new QTreeWidgetItem(m_list, {manifest.title});
        item->setIcon(0, symbolIcon(manifest.symbol));
        item->setData(0, pageRole, manifest.id);
        item->setToolTip(0, manifest.summary);
    };
    if (m_model->isSearching()) {
        for (const ToolManifest& manifest : m_model->searchResults())
            addTool(manifest);
    } else {
        auto* home = new QTreeWidgetItem(m_list, {tr("Home")});
        home->setIcon(0, symbolIcon("house"));
        home->setData(0, pageRole, QStringLiteral("home"));
        for (const AppShellModel::SidebarSection& section : m_model->sections()) {
            auto* header = new QTreeWidgetItem(m_list, {section.title});
            // Leaving out ItemIsSelectable means a header never counts as a chosen row, so moving
            // through the list cannot open a page from it.
            header->setFlags(Qt::ItemIsEnabled);
            QFont font = header->font(0);
            // The point size is a floating-point number, and multiplying first keeps the fraction:
            // 10 × 11 / 13 is about 8.5, while 10 × (11 / 13) would be 0 in integer division.
            font.setPointSizeF(font.pointSizeF() * 11 / 13);
            font.setWeight(QFont::DemiBold);
            header->setFont(0, font);
            header->setForeground(0, palette().color(QPalette::PlaceholderText));
            for (const ToolManifest& manifest : section.tools)
                addTool(manifest);
        }
    }
    // The flag is a plain bool, not a counter, and syncSidebarSelection sets and clears it again.
    // Calling that function before the rows are complete would leave the rest of the filling
    // unguarded.
    m_syncing = false;
    syncSidebarSelection();
}

void AppShell::syncSidebarSelection()
{
    m_syncing = true;
    const SidebarItem page = m_model->page();
    QString key;
    // With no selection the model's page() still answers Home, but no row is marked then. Jobs,
    // Settings and About leave the key empty, as their mark is on a footer button.
    if (page.kind() == SidebarItem::Kind::home && m_model->selection())
        key = QStringLiteral("home");
    else if (page.kind() == SidebarItem::Kind::tool)
        key = page.toolID();
    QTreeWidgetItem* match = nullptr;
    // The test for an empty key is needed because headers have empty keys as well; without it,
    // opening Settings would mark a section's header.
    for (int i = 0; i < m_list->topLevelItemCount() && !key.isEmpty(); ++i) {
        if (m_list->topLevelItem(i)->data(0, pageRole).toString() == key)
            match = m_list->topLevelItem(i);
    }
    m_list->setCurrentItem(match);
    // The row of the page shown before must not stay highlighted when the new page has none in the
    // list.
    if (!match)
        m_list->clearSelection();
    m_footer.at(0)->setSelected(page == SidebarItem::jobs());
    m_footer.at(1)->setSelected(page == SidebarItem::settings());
    m_footer.at(2)->setSelected(page == SidebarItem::about());
    m_syncing = false;
}

void AppShell::openFirstMatch()
{
    // Without a query the first row with a key is Home, not a tool, so Return does nothing in an
    // empty field.
    if (!m_model->isSearching())
        return;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QString key = m_list->topLevelItem(i)->data(0, pageRole).toString();
        if (key.isEmpty())
            continue;
        // Unlike route, this keeps the query and the results and stores no files. The new page
        // leaves the focus in the search field, which is why it is moved explicitly afterwards.
        m_model->setSelection(SidebarItem::tool(key));
        // Already shown: the user still asked to go to it.
        focusFirstControl(m_page);
        return;
    }
}

bool AppShell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Down leaves the field for the list. Returning true keeps the key from the
        // line edit; other keys and combinations go on to it as usual.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            moveFocusByKeyboard(m_list);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppShell::showPage()
{
    // Pages change under the sidebar's list while the user moves through it
    // and as the user types in "Find a tool": the focus stays there. Any
    // other way of opening a page takes the user to it. Asked before the old
    // page goes, which moves the focus on to the next control it finds.
    QWidget* focus = QApplication::focusWidget();
    const bool stayInSidebar = focus && (focus == m_list || focus == m_search);
    const SidebarItem page = m_model->page();
    // A tool's identity carries the route generation: a page opened as "pdf-3" stays while that
    // tool is merely selected again, but a new route asks for "pdf-4" and gets a new page. The
    // generation suffix also keeps a tool's identity apart from fixed ones such as "home".
    const QString identity = page.kind() == SidebarItem::Kind::tool ? m_model->pageIdentity(page.toolID())
                                                                    : identityOf(page);
    if (m_page && identity == m_pageIdentity)
        return;
    const QString toolID = page.kind() == SidebarItem::Kind::tool ? page.toolID() : QString();
    if (m_page) {
        // The tool page leaves the screen: coming back shows it without files.
        // A new route to the same tool has just stored the files its new page needs.
        if (!m_pageToolID.isEmpty() && m_pageToolID != toolID)
            m_model->forgetRoutedFiles(m_pageToolID);
        m_detail->takeWidget();
        m_replacingPage = true;
        m_page->hide();
        m_replacingPage = false;
        // Deleted later because the old page's own code may still be running: Home's callback
        // routes to a tool and arrives here before it returns. For the same reason the page is
        // taken out of the scroll area above, as setWidget would delete it at once.
        m_page->deleteLater();
    }
    m_pageIdentity = identity;
    m_pageToolID = toolID;
    m_page = makePage(page);
    m_detail->setWidget(m_page);
    // The constructor's call comes before the shell is visible, so the first page is put in place
    // without moving the focus.
    if (!stayInSidebar && isVisible())
        focusFirstControl(m_page);
}

// Returns a page without a parent; the scroll area takes ownership when showPage hands it over.
QWidget* AppShell::makePage(const SidebarItem& page)
{
    switch (page.kind()) {
    case SidebarItem::Kind::home:
        // The callback holds the model through a QPointer, so a call after the model is gone does
        // nothing.
        return new HomeView(m_services.registry, m_services.engine,
            [model = QPointer<AppShellModel>(m_model)](const QString& id, const QStringList& files) {
                if (model)
                    model->route(id, files);
            });
    case SidebarItem::Kind::jobs: {
        auto* jobs = new QWidget;
        jobs->setWindowTitle(tr("Jobs"));
        auto* layout = new QVBoxLayout(jobs);
        layout->setContentsMargins(20, 16, 20, 16);
        auto* bar = new QHBoxLayout;
        auto* title = new QLabel(tr("Jobs"));
        setRelativePointSize(title, 17, QFont::Bold);
        bar->addWidget(title);
        bar->addStretch(1);
        auto* clear = new QPushButton(tr("Clear Finished"));
        JobEngine* engine = &m_services.engine;
        connect(clear, &QPushButton::clicked, jobs, [engine] { engine->clearFinished(); });
        bar->addWidget(clear);
        layout->addLayout(bar);
        // The list is as tall as its rows; the page scrolls, never the rows.
        auto* scroll = makeScrollArea();
        scroll->setWidget(new JobList(m_services.engine));
        layout->addWidget(scroll, 1);
        return jobs;
    }
    case SidebarItem::Kind::settings:
        return new SettingsView(m_services.engine, m_services.updates, m_services.modules);
    case SidebarItem::Kind::about:
        return new AboutView(m_services.updates);
    case SidebarItem::Kind::tool:
        // Reading the routed files does not use them up. They stay in the model until showPage
        // leaves this tool for a different page.
        if (ToolModule* tool = ToolCatalog::module(m_services.modules, page.toolID()))
            return tool->makeView(m_model->routedFiles(page.toolID()));
        return new QWidget; // an unknown tool shows an empty detail
    }
    return new QWidget;
}

// Picks up a request made before the model was connected to the navigation holder. Later shows run
// it again, which does nothing when no request is pending.
void AppShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->handleNavigationRequest();
}

} // namespace orlentis
