/*
 * Lays the capturable windows out as tiles on a scrolling canvas and puts a message in their place
 * when there is nothing to choose. A new listing makes rebuild() replace all tiles, while new
 * thumbnails and a changed choice only update the tiles in place. A tile's click writes its window
 * id to the sources, and the outline follows their change signal; a choice by keyboard runs the
 * same click handler.
 */
#include "WindowGrid.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/RovingTabStop.h"
#include "OrlentisUI/Symbols.h"
#include "RecorderUI/RecorderModel.h"
#include "OrlentisPlatform/WindowIcon.h"
#include "WindowTile.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orlentis {
namespace {

constexpr int minimumColumn = 180;
constexpr int maximumColumn = 260;
constexpr int gap = 16;
// Room kept free around the tiles, and above and below a tile that is scrolled into view.
constexpr int border = 4;

} // namespace

WindowGrid::WindowGrid(RecorderModel& model, IconLookup iconFor, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_iconFor(std::move(iconFor))
    , m_stack(new QStackedLayout(this))
    , m_scroll(makeScrollArea())
    , m_canvas(new QWidget)
    , m_empty(new QWidget)
    , m_keys(new RovingTabStop(this))
{
    // Worked out at each call from the same viewport width as in layoutTiles(), so the helper's
    // column count matches the rows on screen.
    m_keys->columns = [this] { return columnCount(m_scroll->viewport()->width()); };
    m_keys->choose = [this](int index) {
        // value() gives null for an index outside the list, so a stale index does nothing.
        if (WindowTile* tile = m_tiles.value(index); tile && tile->onClick)
            tile->onClick();
    };
    m_keys->reveal = [this](QWidget* tile) { m_scroll->ensureWidgetVisible(tile, 0, border); };

    if (!m_iconFor) {
        m_iconFor = [](const WindowInfo& window) {
            QImage icon = WindowIcon::read(window.id, 32);
            // Without an icon of its own, the application's from the icon
            // theme, named by its WM_CLASS as desktop entries name it.
            if (icon.isNull() && window.bundleID && !window.bundleID->isEmpty()) {
                const QIcon themed = QIcon::fromTheme(window.bundleID->toLower());
                if (!themed.isNull())
                    icon = themed.pixmap(32, 32).toImage();
            }
            // This may still be null; the tile then gives the icon's room to the title.
            return icon;
        };
    }

    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon(QStringLiteral("macwindow")).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    useSecondaryStyle(symbol);
    empty->addWidget(symbol);
    // Has no text yet: rebuild() fills it in with the reason why the grid is empty.
    m_emptyTitle = new QLabel;
    auto* title = m_emptyTitle;
    title->setObjectName(QStringLiteral("emptyTitle"));
    useHeadlineFont(title);
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    m_emptyDescription = secondaryLabel(QString(), 1.0);
    m_emptyDescription->setWordWrap(true);
    auto* description = m_emptyDescription;
    description->setAlignment(Qt::AlignCenter);
    empty->addWidget(description);
    empty->addStretch(1);

    // The canvas takes the viewport's width, so a resized pane reaches the tiles as a resize of
    // the canvas.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_canvas);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    // The canvas is watched rather than the grid, because a scroll bar that appears narrows the
    // canvas while the grid keeps its size.
    m_canvas->installEventFilter(this);
    m_stack->addWidget(m_scroll);
    m_stack->addWidget(m_empty);

    connect(&m_model.sources(), &RecorderSources::windowsChanged, this, [this] {
        m_icons.clear(); // a new listing: windows may have new icons
        rebuild();
    });
    // New pictures of the same windows go into their tiles, which keep
    // their place and focus.
    connect(&m_model.sources(), &RecorderSources::windowThumbnailsChanged, this, [this] {
        // A window without a picture yields a null image, and its tile shows the empty box.
        for (WindowTile* tile : std::as_const(m_tiles))
            tile->setThumbnail(m_model.sources().windowThumbnails().value(tile->window().id));
    });
    connect(&m_model.sources(), &RecorderSources::windowIDChanged, this, [this] {
        for (WindowTile* tile : std::as_const(m_tiles))
            tile->setSelected(m_model.sources().windowID() && *m_model.sources().windowID() == tile->window().id);
    });
    rebuild();
}

bool WindowGrid::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

int WindowGrid::columnCount(int width)
{
    const int room = width - 2 * border;
    // n columns need only n - 1 gaps, so one gap is added to the room before dividing. A width of
    // 800 leaves 792, and 808 / 196 gives 4 columns; a very narrow pane still gets one.
    return std::max(1, (room + gap) / (minimumColumn + gap));
}

int WindowGrid::columnWidth(int width)
{
    const int columns = columnCount(width);
    const int room = width - 2 * border - gap * (columns - 1);
    // For a width of 800, four columns share 792 - 48 = 744, so each is 186 wide. A single column
    // in 350 would be 342 and is held to 260.
    return std::clamp(room / columns, minimumColumn, maximumColumn);
}

void WindowGrid::rebuild()
{
    // The focus stays on the grid, on the same window where it is still listed.
    std::optional<uint32_t> focused;
    // Kept apart from the focus: a tile can be the Tab stop while the focus is elsewhere. Ids are
    // kept rather than indexes, since the new listing may have another order.
    std::optional<uint32_t> stop;
    if (const int index = m_keys->focusedIndex(); index >= 0)
        focused = m_tiles.at(index)->window().id;
    if (const int index = m_keys->tabStopIndex(); index >= 0)
        stop = m_tiles.at(index)->window().id;
    const bool hadFocus = focused.has_value();
    // Later: a rebuild may start inside a tile's own click.
    for (WindowTile* tile : std::as_const(m_tiles)) {
        // Hidden at once, because the old tile stays on the canvas until the event loop deletes
        // it.
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    // Takes the old tiles from the helper before they are deleted, and also covers the early
    // returns below.
    m_keys->setItems({}, -1, false);
    const std::vector<WindowInfo>& windows = m_model.sources().windows();
    // Where the desktop shares no single window, or chooses it in its own
    // dialog, there are no windows to show: the page says so instead.
    if (!m_model.sources().sharesWindows()) {
        m_stack->setCurrentWidget(m_empty);
        m_emptyTitle->setText(tr("No single windows"));
        m_emptyDescription->setText(tr("This desktop shares whole displays only: record the display or an area."));
        return;
    }
    if (m_model.choosesInSystemDialog()) {
        m_stack->setCurrentWidget(m_empty);
        m_emptyTitle->setText(CaptureSources::systemDialogTitle());
        m_emptyDescription->setText(tr("The desktop asks which window to record when the recording starts."));
        return;
    }
    m_emptyTitle->setText(tr("No windows"));
    m_emptyDescription->setText(tr("Open the app you want to record, then refresh."));
    m_stack->setCurrentWidget(windows.empty() ? m_empty : static_cast<QWidget*>(m_scroll));
    for (const WindowInfo& window : windows) {
        if (!m_icons.contains(window.id))
            m_icons.insert(window.id, m_iconFor(window));
        const bool selected = m_model.sources().windowID() && *m_model.sources().windowID() == window.id;
        auto* tile = new WindowTile(window, m_model.sources().windowThumbnails().value(window.id), m_icons.value(window.id),
            selected, m_canvas);
        // Copied for the click handler, since `window` refers into the model's list and the
        // handler outlives this loop.
        const uint32_t id = window.id;
        tile->onClick = [this, id] {
            // Choosing the chosen window again changes nothing (the model notifies nobody).
            m_model.sources().setWindowID(id);
        };
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        m_tiles.append(tile);
    }
    layoutTiles();
    auto find = [this](std::optional<uint32_t> id) {
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            if (id && m_tiles.at(i)->window().id == *id)
                return int(i);
        }
        return -1;
    };
    // The focused window goes before the old Tab stop; if that one is no longer listed, the chosen
    // window is tried. With no match, -1 is passed on.
    int tabStop = find(focused ? focused : stop);
    if (tabStop < 0)
        tabStop = find(m_model.sources().windowID());
    // hadFocus stays true even when the focused window itself is gone from the listing.
    m_keys->setItems({m_tiles.begin(), m_tiles.end()}, tabStop, hadFocus);
}

void WindowGrid::layoutTiles()
{
    const int width = m_scroll->viewport()->width();
    const int columns = columnCount(width);
    const int column = columnWidth(width);
    const int used = columns * column + (columns - 1) * gap;
    // At a width of 350 the one column of 260 starts at 45; the border is the least it can be.
    const int left = std::max(border, (width - used) / 2); // the grid is centred
    // One height serves all tiles, as it does not depend on the window shown.
    const int tileHeight = m_tiles.isEmpty() ? 0 : m_tiles.first()->heightForWidth(column);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        m_tiles[i]->setGeometry(left + col * (column + gap), border + row * (tileHeight + gap), column, tileHeight);
    }
    // Rounds up, so a part-filled last row counts: 7 tiles in 3 columns make 9 / 3 = 3 rows.
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    // The tiles are placed by hand, without a layout to report their height. This minimum is what
    // makes the scroll area scroll instead of squeezing the canvas into the viewport.
    m_canvas->setMinimumHeight(rows == 0 ? 0 : 2 * border + rows * tileHeight + (rows - 1) * gap);
}

bool WindowGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize)
        layoutTiles();
    // The event is only observed, so the canvas still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace orlentis
