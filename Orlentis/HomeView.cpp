/*
 * Builds the home page, paints its cards, header and recent jobs by hand, and turns typing, clicks
 * and drags into calls on HomePageModel. The view keeps no rules of its own: input goes to the
 * model, and the model's change signals lead back to rebuildGrid, rebuildDropPanel or the drop
 * highlight. Width takes a separate path, from resizeEvent through Home::columnCount to
 * rebuildGrid. Recent jobs bypass those signals, since a row model on the engine feeds them and
 * each row listens to its own job. The constructor must create every widget before it connects
 * signals and runs the first fill, because the handlers use the members directly.
 */
#include "HomeView.h"

#include "RelativeDate.h"
#include "SearchRow.h"
#include "Style.h"
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/JobFilterModel.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/RowStackView.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace orlentis {
namespace {

// Shared by the tool cards and the recent-activity card, so that every grid row has one height.
constexpr int cardHeight = 150;
// Home::columnCount reckons with the same 14 points between columns; changing one without the
// other makes the column count disagree with the real layout.
constexpr int gridSpacing = 14;
constexpr int maxColumnWidth = 1040; // the content column, inside the page's padding
constexpr int pagePadding = 24;

// Judges by the window colour's lightness on a scale of 0 to 255, so it follows the palette in
// force whenever it is called.
bool isDark(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

// The half-point inset puts a 1-point outline on pixel centres and keeps it wholly inside the
// rectangle. An invalid outline colour means no outline; a valid one leaves its pen set on the
// painter, so callers set their own pen before drawing text.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& outline)
{
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill);
    if (outline.isValid()) {
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
}

// A frame painted as a rounded, tinted panel.
class RoundedPanel : public QWidget {
public:
    // The colours are functions asked at each paint, so a palette change shows without rebuilding
    // the panel. The outline function may be empty, which gives no outline; the fill function is
    // called unchecked and must be set.
    RoundedPanel(qreal radius, std::function<QColor(const QWidget*)> fill, std::function<QColor(const QWidget*)> outline,
        QWidget* parent = nullptr)
        : QWidget(parent)
        , m_radius(radius)
        , m_fill(std::move(fill))
        , m_outline(std::move(outline))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), m_radius, m_fill(this), m_outline ? m_outline(this) : QColor());
    }

private:
    qreal m_radius;
    std::function<QColor(const QWidget*)> m_fill;
    std::function<QColor(const QWidget*)> m_outline;
};

// Derived from the text colour, so a faint outline comes out dark on a light palette and light on
// a dark one.
QColor primaryAt(const QWidget* widget, double opacity)
{
    return Palette::withOpacity(widget->palette().color(QPalette::WindowText), opacity);
}

QColor backgroundAt(const QWidget* widget, double opacity)
{
    return Palette::withOpacity(widget->palette().color(QPalette::Base), opacity);
}

// The blue dashed outline drawn over the page while files hover over it.
class DropHighlight : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The path lies 9 points inside the widget: 8 of margin and 1 for half the pen. The
        // 2-point stroke therefore covers 8 to 10 points from the edge.
        const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
        QPainterPath path;
        path.addRoundedRect(area.adjusted(1, 1, -1, -1), 16, 16);
        painter.fillPath(path, Palette::withOpacity(Palette::blue(), 0.08));
        QPen pen(Palette::blue(), 2);
        pen.setDashPattern({4, 4}); // 8 points on, 8 off at a 2-point width
        painter.setPen(pen);
        painter.drawPath(path);
    }
};

// One job of the recent-activity card: state symbol, name and age.
class RecentJobRow : public QAbstractButton {
public:
    // The job must exist here, since its name is read at once. Afterwards only a QPointer is kept,
    // so the row may outlive the job and job() may then return null.
    RecentJobRow(Job* job, QWidget* parent)
        : QAbstractButton(parent)
        , m_job(job)
    {
        setCursor(Qt::PointingHandCursor);
        setRelativePointSize(this, 10);
        setToolTip(Home::jobName(*job));
        // A new state changes only the symbol, which is looked up while painting, so a repaint is
        // enough. New outputs can change the job's name as well, hence the tooltip is refreshed
        // below.
        connect(job, &Job::stateChanged, this, qOverload<>(&QWidget::update));
        connect(job, &Job::outputsChanged, this, [this] {
            if (m_job)
                setToolTip(Home::jobName(*m_job));
            update();
        });
    }
    Job* job() const { return m_job; }
    QSize sizeHint() const override { return {200, fontMetrics().height() + 6}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The job may be deleted before its row is removed; until then the row stays blank.
        if (!m_job)
            return;
        QPainter painter(this);
        const int icon = fontMetrics().height();
        const QRect area = rect();
        symbolIcon(Home::stateSymbol(m_job->state()), Palette::blue())
            .paint(&painter, QRect(0, (area.height() - icon) / 2, icon, icon));
        // The age is measured first because it is shown in full; the name gets whatever width is
        // left.
        const QString age = relativeDateText(m_job->createdAt());
        const int ageWidth = fontMetrics().horizontalAdvance(age);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(area.width() - ageWidth, 0, ageWidth, area.height()), Qt::AlignVCenter, age);
        painter.setPen(palette().color(QPalette::WindowText));
        // The 18 is 6 points between icon and name plus 12 between name and age. In a row 284 wide
        // with a 14-point icon and an 80-point age, the name gets 172, runs from 20 to 192, and
        // the age starts at 204. Very narrow rows clamp to 0 instead of going negative.
        const int nameWidth = std::max(0, area.width() - ageWidth - icon - 18);
        // Eliding in the middle keeps the end of a file name, and so its extension, in view.
        painter.drawText(QRect(icon + 6, 0, nameWidth, area.height()), Qt::AlignVCenter,
            fontMetrics().elidedText(Home::jobName(*m_job), Qt::ElideMiddle, nameWidth));
        paintFocusRing(painter, this, QRectF(area), 4);
    }

private:
    QPointer<Job> m_job;
};

} // namespace

HomeCardButton::HomeCardButton(HomeCard card, QWidget* parent)
    : QAbstractButton(parent)
    , m_card(std::move(card))
{
    // A card without a tool is disabled, so it emits no clicks and never starts the press
    // animation.
    setEnabled(m_card.toolID.has_value());
    setToolTip(m_card.toolID ? tr("Open %1").arg(m_card.title) : tr("Coming soon"));
    setAccessibleName(m_card.title);
    setFixedHeight(cardHeight);
    // The same 190 to 320 range that Home::columnCount assumes; the recent-activity card repeats
    // it to fit the same cells.
    setMinimumWidth(190);
    setMaximumWidth(320);
    setCursor(m_card.toolID ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(this, &QAbstractButton::pressed, this, [this] { animateScale(0.98); });
    connect(this, &QAbstractButton::released, this, [this] { animateScale(1.0); });
}

void HomeCardButton::animateScale(double target)
{
    // Made at the first press and reused after that; the card owns it as its parent.
    if (!m_press) {
        m_press = new QVariantAnimation(this);
        m_press->setDuration(150);
        m_press->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_scale = value.toDouble();
            update();
        });
    }
    m_press->stop();
    // Starting from the current scale lets a quick click turn round smoothly: released at 0.99,
    // the card grows from 0.99 to 1.0 instead of jumping to 0.98 first.
    m_press->setStartValue(m_scale);
    m_press->setEndValue(target);
    m_press->start();
}

void HomeCardButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The transform stays on the painter for the rest of the method, so panel, icon, texts and
    // focus ring shrink together.
    if (m_scale != 1.0) {
        // Pressed cards shrink to 98 % about their centre.
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(m_scale, m_scale);
        painter.translate(-centre);
    }
    fillRounded(painter, rect(), 12, backgroundAt(this, 0.85), primaryAt(this, 0.05));

    // All content keeps 18 points from the edges, which leaves 114 of the 150 points of height for
    // the tile, title and summary.
    const QRect inner = rect().adjusted(18, 18, -18, -18);
    const QRectF tile(inner.left(), inner.top(), 34, 34);
    fillRounded(painter, tile, 9, Palette::withOpacity(m_card.color, 0.10), QColor());
    symbolIcon(m_card.symbol, m_card.color).paint(&painter, tile.adjusted(7, 7, -7, -7).toRect());

    QFont small = font();
    if (m_card.toolID) {
        // The 12-point offset centres the 10-point chevron on the 34-point tile beside it.
        symbolIcon("chevron.right", palette().color(QPalette::PlaceholderText))
            .paint(&painter, QRect(inner.right() - 10, inner.top() + 12, 10, 10));
    } else {
        // Sizes are ratios to a 13-point base, so the text follows the widget's font. The floor
        // matters for small fonts: 13 gives 9, while 8 would give about 5.5 and is raised to 6.
        small.setPointSizeF(std::max(6.0, font().pointSizeF() * 9 / 13));
        small.setWeight(QFont::Medium);
        painter.setFont(small);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), 34), Qt::AlignRight | Qt::AlignVCenter,
            tr("Coming soon"));
    }

    QFont titleFont = font();
    titleFont.setPointSizeF(font().pointSizeF() * 14 / 13);
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    // Naming the Active group keeps an enabled card's title at full strength when the window loses
    // focus.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // The title sits 8 points below the 34-point tile. If it is 17 high, the summary starts 42 +
    // 17 + 8 = 67 points down, leaving 47 of the 114 for its two lines.
    const int titleTop = inner.top() + 34 + 8;
    const int titleHeight = QFontMetrics(titleFont).height();
    painter.drawText(QRect(inner.left(), titleTop, inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(m_card.title, Qt::ElideRight, inner.width()));

    QFont summaryFont = font();
    summaryFont.setPointSizeF(font().pointSizeF() * 12 / 13);
    painter.setFont(summaryFont);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Room for two wrapped lines; the summary is not elided, so a longer one is cut off at the
    // rectangle's bottom.
    const int lines = 2 * QFontMetrics(summaryFont).lineSpacing();
    painter.drawText(QRect(inner.left(), titleTop + titleHeight + 8, inner.width(), lines),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_card.summary);
    // Painted last so that nothing on the card covers the ring; its radius matches the card's
    // corners.
    paintFocusRing(painter, this, QRectF(rect()), 12);
}

HomeHeader::HomeHeader(QWidget* parent)
    : QWidget(parent)
    , m_greeting(new QLabel)
{
    setMinimumHeight(142);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(7);
    // Together with the stretch at the end, this keeps the two labels vertically centred when the
    // header is taller than its minimum.
    layout->addStretch(1);
    QFont greetingFont = m_greeting->font();
    greetingFont.setPointSizeF(greetingFont.pointSizeF() * 28 / 13);
    greetingFont.setBold(true);
    greetingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    m_greeting->setFont(greetingFont);
    layout->addWidget(m_greeting);
    auto* subtitle = new QLabel(tr("Everything you need, right here."));
    setRelativePointSize(subtitle, 14);
    styleSecondary(subtitle);
    layout->addWidget(subtitle);
    layout->addStretch(1);
}

void HomeHeader::setGreeting(const QString& greeting)
{
    m_greeting->setText(greeting);
}

// Points are fractions of the size with y growing downwards, so the highest peak is the one at
// 0.17 of the height, just right of the middle. The first and last points lie on the bottom edge
// and close the shape there.
QPolygonF HomeHeader::mountainOutline(const QSizeF& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    return QPolygonF({{0, h}, {0, 0.92 * h}, {0.18 * w, 0.72 * h}, {0.28 * w, 0.78 * h}, {0.52 * w, 0.17 * h},
        {0.58 * w, 0.26 * h}, {0.65 * w, 0.20 * h}, {0.79 * w, 0.52 * h}, {0.86 * w, 0.46 * h}, {w, 0.73 * h},
        {w, h}});
}

void HomeHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn: it rounds the background's corners and cuts off the parts of
    // the far range that are shifted outside the header.
    QPainterPath clip;
    clip.addRoundedRect(rect(), 14, 14);
    painter.setClipPath(clip);

    const qreal w = width();
    const qreal h = height();
    QLinearGradient background(0, 0, w, 0);
    if (isDark(this)) {
        background.setColorAt(0, QColor::fromRgbF(0.14f, 0.18f, 0.28f));
        background.setColorAt(1, QColor::fromRgbF(0.27f, 0.22f, 0.33f));
    } else {
        background.setColorAt(0, QColor::fromRgbF(0.94f, 0.96f, 1.0f));
        background.setColorAt(1, QColor::fromRgbF(1.0f, 0.91f, 0.89f));
    }
    painter.fillRect(rect(), background);

    // The nearer range against the trailing edge, 0.6 of the width.
    const qreal nearWidth = 0.6 * w;
    QPolygonF nearRange = mountainOutline({nearWidth, h});
    // Moves the range to the right edge: in a header 1000 wide it spans 400 to 1000. Only the
    // polygon moves, and the fill needs no shift because its gradient is purely vertical.
    nearRange.translate(w - nearWidth, 0);
    QLinearGradient nearFill(0, 0, 0, h);
    nearFill.setColorAt(0, Palette::withOpacity(Palette::blue(), 0.25));
    nearFill.setColorAt(1, Palette::withOpacity(Palette::purple(), 0.08));
    // Without a pen both ranges are filled shapes with no edge line.
    painter.setPen(Qt::NoPen);
    painter.setBrush(nearFill);
    painter.drawPolygon(nearRange);

    // The farther range over the whole header, shifted right and down.
    QPolygonF farRange = mountainOutline({w, h});
    // The shift leaves the left 22 % of the header free of this range and pushes its base 36
    // points below the bottom. Its fill is faint enough for the nearer range, painted before it,
    // to show through.
    farRange.translate(0.22 * w, 36);
    painter.setBrush(Palette::withOpacity(Palette::indigo(), 0.10));
    painter.drawPolygon(farRange);
}

HomeView::HomeView(const ToolRegistry& registry, JobEngine& engine, HomePageModel::Open open, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_model(new HomePageModel(
          registry, std::move(open), [](const QStringList& files) { revealInFileManager(files); },
          this))
{
    setWindowTitle(tr("Home"));
    // Drags are taken by the whole page; the handlers at the end of the class decide which ones to
    // accept.
    setAcceptDrops(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_scroll = makeScrollArea();
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_scroll);

    auto* page = new QWidget;
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    m_column = new QWidget;
    // The column takes all the width up to this maximum. Beyond it the two stretches share the
    // surplus, which centres the column on wide windows.
    m_column->setMaximumWidth(maxColumnWidth);
    pageLayout->addStretch(0);
    pageLayout->addWidget(m_column, 1);
    pageLayout->addStretch(0);
    m_scroll->setWidget(page);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // 1. The search field.
    SearchRow::Look look;
    look.radius = 10;
    look.baseFill = true;
    look.fillOpacity = 0.7;
    look.outlineOpacity = 0.05;
    look.margins = QMargins(14, 11, 14, 11);
    look.spacing = 10;
    look.glassSize = 16;
    auto* searchRow = new SearchRow(tr("Search tools…"), look);
    m_search = searchRow->field();
    m_search->setAccessibleName(tr("Search tools"));
    m_clear = searchRow->clearButton();
    column->addWidget(searchRow);
    // The field only feeds the model; the grid changes when searchChanged comes back. The clear
    // button empties the field and so takes the same route.
    connect(m_search, &QLineEdit::textChanged, m_model, &HomePageModel::setSearch);
    connect(m_search, &QLineEdit::returnPressed, m_model, &HomePageModel::openFirstResult);
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);

    // 2. The header.
    m_header = new HomeHeader;
    m_header->setGreeting(Home::greeting(QTime::currentTime().hour()));
    column->addWidget(m_header);

    // 3. The drop results panel.
    m_dropPanel = new RoundedPanel(
        12, [](const QWidget*) { return Palette::withOpacity(Palette::blue(), 0.06); },
        nullptr);
    // Stays empty and hidden until a drop; rebuildDropPanel refills this layout each time the
    // dropped files change.
    m_dropLayout = new QVBoxLayout(m_dropPanel);
    m_dropLayout->setContentsMargins(16, 16, 16, 16);
    m_dropLayout->setSpacing(10);
    m_dropPanel->hide();
    column->addWidget(m_dropPanel);

    // 4. The card grid, with the recent-activity card last.
    m_gridHolder = new QWidget;
    m_grid = new QGridLayout(m_gridHolder);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(gridSpacing);
    m_grid->setVerticalSpacing(gridSpacing);
    column->addWidget(m_gridHolder);

    // In the grid's holder from the start: shown without a parent, it would
    // come up as a window of its own.
    m_recent = new RoundedPanel(
        12, [](const QWidget* w) { return backgroundAt(w, 0.75); },
        [](const QWidget* w) { return primaryAt(w, 0.04); }, m_gridHolder);
    m_recent->setFixedHeight(cardHeight);
    m_recent->setMinimumWidth(190);
    m_recent->setMaximumWidth(320);
    auto* recentLayout = new QVBoxLayout(m_recent);
    recentLayout->setContentsMargins(18, 18, 18, 18);
    recentLayout->setSpacing(12);
    auto* recentTitle = new QWidget;
    auto* recentTitleLayout = new QHBoxLayout(recentTitle);
    recentTitleLayout->setContentsMargins(0, 0, 0, 0);
    auto* clock = new QLabel;
    clock->setPixmap(symbolIcon("clock").pixmap(14, 14));
    recentTitleLayout->addWidget(clock);
    auto* recentLabel = new QLabel(tr("Recent Activity"));
    setRelativePointSize(recentLabel, 13, QFont::DemiBold);
    recentTitleLayout->addWidget(recentLabel, 1);
    recentLayout->addWidget(recentTitle);
    // Stands in for the rows while there are none; showRecentActivity switches between the two.
    m_freshStart = new QWidget;
    auto* freshLayout = new QVBoxLayout(m_freshStart);
    freshLayout->setContentsMargins(0, 0, 0, 0);
    freshLayout->setSpacing(5);
    auto* fresh = new QLabel(tr("A fresh start"));
    auto* freshNote = new QLabel(tr("Your recent work will appear here."));
    styleCaption(freshNote);
    freshNote->setWordWrap(true);
    freshLayout->addWidget(fresh);
    freshLayout->addWidget(freshNote);
    recentLayout->addWidget(m_freshStart);
    // The three newest jobs, following the engine's job model in place.
    m_recentRows = new RowStackView;
    m_recentRows->setSpacing(4);
    m_recentRows->setModel(new JobFilterModel(engine, std::nullopt, 3, this),
        [this](const QModelIndex& index, QWidget* parent) -> QWidget* {
            // The cast relies on the indexes coming from the JobFilterModel set just above;
            // putting a proxy model in between would break it.
            Job* job = static_cast<const JobFilterModel*>(index.model())->job(index.row());
            auto* row = new RecentJobRow(job, parent);
            // The job is asked for at click time, not captured, because it may be gone by then;
            // the row's QPointer gives null in that case.
            connect(row, &QAbstractButton::clicked, this, [this, row] {
                if (Job* clicked = row->job())
                    m_model->openRecentJob(*clicked);
            });
            return row;
        });
    recentLayout->addWidget(m_recentRows);
    recentLayout->addStretch(1);

    // 5. No results.
    m_noResults = new QLabel;
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->setWordWrap(true);
    m_noResults->hide();
    column->addWidget(m_noResults);

    // 6. The drop hint.
    auto* hint = new QLabel(tr("Drop files anywhere to find the right tool"));
    hint->setAlignment(Qt::AlignCenter);
    styleCaption(hint);
    column->addSpacing(4);
    column->addWidget(hint);
    column->addStretch(1);

    // A direct child of the page, outside its layout, so that it can cover everything; resizeEvent
    // has to set its geometry.
    m_highlight = new DropHighlight(this);
    // Lets mouse events through to the widgets underneath.
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_highlight->hide();

    connect(m_model, &HomePageModel::searchChanged, this, [this] {
        m_clear->setVisible(!m_model->search().isEmpty());
        rebuildGrid();
    });
    connect(m_model, &HomePageModel::droppedChanged, this, &HomeView::rebuildDropPanel);
    connect(m_model, &HomePageModel::dropTargetChanged, this, [this] {
        m_highlight->setVisible(m_model->isDropTarget());
        // Brought to the front each time, so no sibling covers the outline.
        m_highlight->raise();
    });
    connect(m_recentRows, &RowStackView::rowsChanged, this, &HomeView::showRecentActivity);
    // Relative times ("5 minutes ago") move on while the page stays open.
    auto* ticker = new QTimer(this);
    // Rows work out their age text while painting, so repainting the card, and its children with
    // it, is enough; no row is rebuilt.
    ticker->setInterval(30 * 1000);
    connect(ticker, &QTimer::timeout, m_recent, qOverload<>(&QWidget::update));
    ticker->start();

    // The signals connected above report only later changes, so the first state is filled in by
    // hand.
    showRecentActivity();
    rebuildGrid();
}

// Lays the cells out afresh after a search change or a new column count, reusing the buttons
// already made.
void HomeView::rebuildGrid()
{
    // Comes first, since the cell positions below and the comparison in resizeEvent depend on it.
    // It is at least one, so the divisions by it are defined.
    m_columns = Home::columnCount(m_available);

    // Deletes only the layout items; the widgets stay alive as children of the grid holder.
    while (QLayoutItem* item = m_grid->takeAt(0))
        delete item;
    // Cards are made once and placed again: a card that leaves the grid is
    // hidden at once, so no replaced card stays drawn under the new grid.
    const QList<HomeCard> visible = m_model->visibleCards();
    QSet<QString> shown;
    for (const HomeCard& card : visible)
        shown.insert(card.id);
    for (auto it = m_cardsByID.cbegin(); it != m_cardsByID.cend(); ++it)
        if (!shown.contains(it.key()))
            it.value()->hide();
    m_cards.clear();

    QList<QWidget*> cells;
    for (const HomeCard& card : visible) {
        // A reference into the map: an unknown id inserts a null entry, and the new button is
        // stored straight through it. A button keeps the card it was made with, so cards sharing
        // an id must have the same content.
        HomeCardButton*& button = m_cardsByID[card.id];
        if (!button) {
            button = new HomeCardButton(card, m_gridHolder);
            connect(button, &QAbstractButton::clicked, this, [this, card] { m_model->openCard(card); });
        }
        button->show();
        m_cards.append(button);
        cells.append(button);
    }
    // The recent-activity card gives way to the results during a search; otherwise it takes the
    // last cell.
    m_recent->setVisible(m_model->showsRecentActivity());
    if (m_model->showsRecentActivity())
        cells.append(m_recent);

    // Fills row by row: with five columns, cell 7 goes to row 1, column 2.
    for (int i = 0; i < cells.size(); ++i)
        m_grid->addWidget(cells.at(i), i / m_columns, i % m_columns);
    // The grid layout remembers stretches, so columns no longer used must return to 0 or they
    // would still claim width. Eight is enough: at the 1040-point maximum, five cards with gaps
    // need 1006 points and six would need 1210.
    for (int c = 0; c < 8; ++c)
        m_grid->setColumnStretch(c, c < m_columns ? 1 : 0);
    // An empty holder is hidden so that it adds no gap above the no-results text.
    m_gridHolder->setVisible(!cells.isEmpty());

    m_noResults->setVisible(m_model->showsNoResults());
    // The label shows rich text, so the search is escaped; otherwise a typed "<b>" would act as
    // markup instead of being displayed.
    if (m_model->showsNoResults())
        m_noResults->setText(tr("<b>No Results for “%1”</b><br>Check the spelling or try a new search.")
                                 .arg(m_model->search().toHtmlEscaped()));
}

// Builds the panel's content anew from the model at each change. The button list is cleared along
// with the layout, so it holds just the buttons of the current drop.
void HomeView::rebuildDropPanel()
{
    clearLayout(m_dropLayout);
    m_dropTools.clear();
    const QStringList& dropped = m_model->dropped();
    const QString leftOut = m_model->leftOutNote();
    // A drop whose files were all left out still shows the panel, so that the note can explain it.
    m_dropPanel->setVisible(!dropped.isEmpty() || !leftOut.isEmpty());
    if (dropped.isEmpty() && leftOut.isEmpty())
        return;

    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* count = new QLabel(Home::droppedCountLine(dropped.size()));
    setRelativePointSize(count, 13, QFont::DemiBold);
    topLayout->addWidget(count);
    topLayout->addStretch(1);
    auto* dismiss = new QPushButton(tr("Dismiss"));
    dismiss->setFlat(true);
    connect(dismiss, &QPushButton::clicked, m_model, &HomePageModel::dismiss);
    topLayout->addWidget(dismiss);
    m_dropLayout->addWidget(top);
    if (!leftOut.isEmpty()) {
        auto* note = new QLabel(leftOut);
        note->setObjectName(QStringLiteral("leftOutNote"));
        note->setWordWrap(true);
        styleSecondary(note);
        m_dropLayout->addWidget(note);
    }
    // With nothing but left-out files the panel ends at the note, since there is nothing to match
    // against the tools.
    if (dropped.isEmpty())
        return;

    const QList<ToolManifest> tools = m_model->toolsForDropped();
    if (tools.isEmpty()) {
        auto* none = new QLabel(tr("No tool accepts these files yet."));
        styleSecondary(none);
        m_dropLayout->addWidget(none);
        return;
    }
    for (const ToolManifest& manifest : tools) {
        auto* button = new QPushButton(manifest.title);
        // The tool id as object name lets a button be looked up by its tool.
        button->setObjectName(manifest.id);
        button->setDefault(true);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                             "padding: 5px 14px; } QPushButton:pressed { background: %2; }")
                                  .arg(Palette::blue().name(), Palette::blue().darker(120).name()));
        // The click handler needs its own copy, because the manifest belongs to a list that ends
        // with this method.
        const QString id = manifest.id;
        connect(button, &QPushButton::clicked, this, [this, id] { m_model->openTool(id); });
        m_dropLayout->addWidget(button, 0, Qt::AlignLeft);
        m_dropTools.append(button);
    }
}

// Exactly one of the two is visible, depending on whether there are rows. Runs at construction and
// whenever the row view reports a change.
void HomeView::showRecentActivity()
{
    m_freshStart->setVisible(m_recentRows->count() == 0);
    m_recentRows->setVisible(m_recentRows->count() > 0);
}

namespace {

// Files whose paths are not text are taken too, so that the drop can say so.
bool offersLocalFiles(const QMimeData* data)
{
    // Either result is enough: a drag with no usable path but one left-out file gives an empty
    // list and a count of 1, and is accepted.
    qsizetype leftOut = 0;
    return !textLocalPaths(data->urls(), &leftOut).isEmpty() || leftOut > 0;
}

} // namespace

void HomeView::dragEnterEvent(QDragEnterEvent* event)
{
    // The highlight is switched on only for an accepted drag, because only such a drag brings the
    // later leave or drop that switches it off.
    if (offersLocalFiles(event->mimeData())) {
        event->acceptProposedAction();
        m_model->setDropTargeted(true);
    }
}

void HomeView::dragMoveEvent(QDragMoveEvent* event)
{
    // Applies the same test as on entry, so the answer does not change while the drag moves over
    // the page.
    if (offersLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void HomeView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_model->setDropTargeted(false);
}

void HomeView::dropEvent(QDropEvent* event)
{
    // A drop arrives in place of a leave event, so the highlight has to be switched off here as
    // well.
    m_model->setDropTargeted(false);
    // The model's answer decides whether the source sees the drop as taken: true only when a local
    // file was among the URLs.
    if (m_model->handleDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void HomeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the highlight, so it is fitted to the page by hand.
    m_highlight->setGeometry(rect());
    // The column's width once laid out: the page less its padding, at most the column's maximum.
    m_available = std::clamp(width() - 2 * pagePadding, 0, maxColumnWidth);
    // Rebuilds only when the count changes; in between, the grid layout stretches the cells
    // itself. A page 900 wide leaves 852, where four cards need 802 and five 1006, so it has four
    // columns. The width is computed from the page because the inner column may not have been laid
    // out yet.
    if (Home::columnCount(m_available) != m_columns)
        rebuildGrid();
}

} // namespace orlentis
