/*
 * Builds the page's widgets and keeps them in step with the model. What the user does goes to
 * FreeUpSpacePage or straight to the model; the model's signals come back, most of them to
 * refresh(), which sets the header, the category rows, the large files and the clean-up bar from
 * the current state and then mends the keyboard focus. The volume bar and the result card are
 * replaced as a whole when their data changes. Check boxes are updated with their signals blocked,
 * so that showing a state is not taken for a choice by the user.
 */
#include "FreeUpSpaceView.h"

#include "DiskViews.h"
#include "DiskTool/FreeUpSpaceTool.h"
#include "LargeFilesModel.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisUI/Announcements.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/RowStackView.h"
#include "OrlentisUI/Symbols.h"
#include "OrlentisUI/ToolPage.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {
namespace {

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* result = new QLabel(text, parent);
    // Plain text is forced because file names and error messages end up here, and QLabel's
    // automatic format could take something like "<b>" in them for markup.
    result->setTextFormat(Qt::PlainText);
    if (name)
        result->setObjectName(name);
    return result;
}

void makeHeadline(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

void makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    // The muted colour comes from the widget's own palette, since a fixed grey could be hard to
    // read on a dark theme.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

void makeSmall(QWidget* widget)
{
    QFont font = widget->font();
    // Works from the current size, so calls add up: 10 points become 9, and 8.1 after a second
    // call. The font has to be sized in points, as pointSizeF() gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    widget->setFont(font);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    // A plain frame is drawn in the WindowText colour, so lowering that colour's opacity to 12
    // percent gives a faint line that still suits the theme.
    colour.setAlphaF(0.12);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

// Shows `what` (a category's title, a file's name) in the file manager.
QToolButton* revealButton(const QString& what, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName("reveal");
    button->setIcon(symbolIcon("magnifyingglass"));
    button->setAutoRaise(true);
    button->setToolTip(QStringLiteral("Show in Folder"));
    // The button shows only an icon, and every row has one; the name tells a screen reader which
    // row it belongs to.
    button->setAccessibleName(showInFolderName(what));
    return button;
}

// A widget that paints a rounded card behind its children.
class Card : public QWidget {
public:
    Card(QColor fill, QWidget* parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An invalid colour, which is what QColor() makes, stands for the usual card fill. That
        // fill is worked out at each paint rather than stored.
        paintCard(this, m_fill.isValid() ? m_fill : cardFill(this));
    }

private:
    QColor m_fill;
};

} // namespace

FreeUpSpaceView::FreeUpSpaceView(JobEngine& engine, FreeUpSpaceModel& model, QWidget* parent)
    : QWidget(parent)
    , m_page(new FreeUpSpacePage(engine, model, this))
    , m_reveal(revealInFileManager)
{
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(14);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ToolPage(FreeUpSpaceTool::staticManifest(), m_content, this));

    // Every part is made once; the model's changes update it in place, so
    // focus, check boxes and the scroll position stay where they are.
    m_volumeSlot = new QVBoxLayout;
    m_volumeSlot->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->addLayout(m_volumeSlot);
    m_emptyState = makeEmptyState();
    m_contentLayout->addWidget(m_emptyState, 1);
    m_results = makeResults();
    m_contentLayout->addWidget(m_results, 1);

    // These changes share one full refresh because each can touch several parts: a new job state,
    // for instance, affects the check boxes, Scan Again and the clean-up bar. The connections come
    // after the parts are made, since refresh() uses the parts without testing for null.
    for (auto signal : {&FreeUpSpaceModel::findingsChanged, &FreeUpSpaceModel::selectedChanged,
             &FreeUpSpaceModel::isMeasuringChanged, &FreeUpSpaceModel::largeFilesChanged,
             &FreeUpSpaceModel::selectedFilesChanged, &FreeUpSpaceModel::unreadableCountChanged,
             &FreeUpSpaceModel::jobStateChanged, &FreeUpSpaceModel::largeProgressChanged})
        connect(&model, signal, this, &FreeUpSpaceView::refresh);
    connect(&model, &FreeUpSpaceModel::volumeChanged, this, &FreeUpSpaceView::showVolume);
    connect(&model, &FreeUpSpaceModel::resultChanged, this, &FreeUpSpaceView::showResultSummary);
    connect(&model, &FreeUpSpaceModel::jobChanged, this, &FreeUpSpaceView::followJob);
    connect(m_page, &FreeUpSpacePage::confirmingChanged, this, &FreeUpSpaceView::showConfirmation);
    // Signals tell only of later changes, and the model may already hold findings, a result or a
    // running job when the view is made. These calls show that state; followJob() ends in
    // refresh(), which covers the rest.
    showVolume();
    showResultSummary();
    followJob();
}

FreeUpSpaceView::~FreeUpSpaceView() = default;

void FreeUpSpaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Free space can change while the page is hidden, so the volume is read again at each showing.
    m_page->model().readVolume();
}

void FreeUpSpaceView::followJob()
{
    // Cuts the old job's connections to this view first, so that late progress from it cannot move
    // the bar of the next job.
    if (m_followedJob)
        disconnect(m_followedJob, nullptr, this, nullptr);
    m_followedJob = m_page->model().job();
    if (m_followedJob) {
        // Progress goes straight to the bar without a full refresh. The bar runs to 1000, so a
        // progress of 0.25 becomes 250.
        connect(m_followedJob, &Job::progressChanged, this, [this] {
            if (m_followedJob)
                m_jobProgress->setValue(static_cast<int>(m_followedJob->progress() * 1000));
        });
    }
    refresh();
}

void FreeUpSpaceView::refresh()
{
    // The window's own focus, which the confirmation dialog does not take:
    // it comes back when the window is active again.
    QPointer<QWidget> focus = window()->focusWidget();
    // Focus outside this page is not the page's to move, and null tells keepFocus() so. The focus
    // is read before anything is hidden or disabled, because Qt moves it on as soon as its widget
    // can't hold it.
    if (focus && !isAncestorOf(focus))
        focus = nullptr;
    const bool results = m_page->showsResults();
    // The part shown first: hiding the other one moves the focus on to the
    // next control Qt finds, which is then still on this page.
    QWidget* shown = results ? m_results : m_emptyState;
    shown->setVisible(true);
    (results ? m_emptyState : m_results)->setVisible(false);
    showHeader();
    showCategories();
    showLargeFiles();
    showCleanUpBar();
    // Has to come after the parts are updated: only then do visibility and enabled state tell
    // which controls can take the focus.
    keepFocus(focus, shown);
    // The spinner stopping is not heard: the end of the scan is said.
    const bool scanning = m_page->showsActivity();
    // m_scanning holds what the last refresh saw, so the message comes once, at the change from
    // busy to idle, and not at each refresh afterwards.
    if (m_scanning && !scanning)
        announce(this, QStringLiteral("Scan finished. ") + m_page->selectedText());
    m_scanning = scanning;
}

void FreeUpSpaceView::keepFocus(QWidget* had, QWidget* shown)
{
    // isVisible() is also false when a parent is hidden, so controls in the layout that is not
    // shown are ruled out.
    auto takes = [](const QWidget* widget) { return widget && widget->isVisible() && widget->isEnabled(); };
    // A button another one replaces hands the focus to it: the scan's Stop
    // and Scan Again, the clean-up's Cancel and Clean Up.
    auto successor = [this, &takes](const QWidget* gone) -> QWidget* {
        // Each pair is listed in both directions, as either button can be the one that goes. A
        // replacement that is still hidden or disabled is passed over, and the caller falls back
        // on something else.
        const std::pair<QWidget*, QWidget*> places[] = {
            {m_stop, m_scanAgain}, {m_scanAgain, m_stop}, {m_cancel, m_cleanUp}, {m_cleanUp, m_cancel}};
        for (const auto& [button, replacement] : places) {
            if (gone == button && takes(replacement))
                return replacement;
        }
        return nullptr;
    };
    // A control lent the focus earlier gives it back once the one it stood
    // in for, or that one's replacement, can take it (Scan Again after a
    // scan); a part of the page that held it for want of a usable control
    // hands it to its first one. Unless the user moved it meanwhile.
    if (m_focusHolder && window()->focusWidget() == m_focusHolder) {
        // Say Scan Again lost the focus while Stop was still disabled, and a neighbour holds it
        // with Scan Again as the owner. Once Stop is enabled, the owner still can't take the focus
        // but its successor can, so Stop gets it.
        QWidget* back = takes(m_focusOwner) ? m_focusOwner.data() : successor(m_focusOwner);
        // An owner that is null or has been deleted matches no button. If one of the two big parts
        // holds the focus, its first usable control takes over; any other holder simply keeps it.
        if (!back && (m_focusHolder == m_results || m_focusHolder == m_emptyState))
            back = firstFocusableIn(shown);
        if (back) {
            // The loan is cleared once it is settled; otherwise the next refresh could move the
            // focus again after the user had come back to the same control.
            back->setFocus(Qt::OtherFocusReason);
            m_focusHolder = nullptr;
            m_focusOwner = nullptr;
        }
    }
    // Nothing to mend: the focus was not on this page, or its control can still hold it.
    if (!had || takes(had))
        return;
    auto lend = [this](QWidget* holder, QWidget* owner) {
        holder->setFocus(Qt::OtherFocusReason);
        m_focusHolder = holder;
        m_focusOwner = owner;
    };
    if (QWidget* replacement = successor(had)) {
        lend(replacement, had);
        return;
    }
    // The page's other part came up (Scan pressed): its first control, or
    // the part itself until its controls can be used (they wait for the
    // measuring).
    if (!shown->isAncestorOf(had)) {
        if (!focusFirstControl(shown))
            lend(shown, nullptr);
        return;
    }
    // The control is on the part shown but has no usable replacement, as with a check box that was
    // disabled. It stays noted as the owner, so it gets the focus back when it can be used again.
    if (QWidget* neighbour = neighbourOf(had, shown))
        lend(neighbour, had);
    else
        lend(shown, had);
}

void FreeUpSpaceView::showVolume()
{
    // takeAt() hands over only the layout item; the widget still belongs to its parent and has to
    // be removed separately. It is hidden at once because deleteLater() waits for the event loop,
    // and the old bar would otherwise show beside the new one until then.
    while (QLayoutItem* item = m_volumeSlot->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Without a readable volume the slot stays empty and takes no bar.
    if (const auto& volume = m_page->model().volume())
        m_volumeSlot->addWidget(new VolumeBar(*volume, m_content));
}

QWidget* FreeUpSpaceView::makeEmptyState()
{
    auto* state = new QWidget(m_content);
    state->setObjectName("emptyState");
    auto* column = new QVBoxLayout(state);
    column->addStretch(1);
    auto* icon = new QLabel(state);
    icon->setPixmap(symbolIcon("sparkles").pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = label(QStringLiteral("Find space to free"), state);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* description = label(QStringLiteral("Orlentis checks caches, logs, package downloads, installers and the "
                                             "Trash, and looks for large files in your home folder. Nothing is "
                                             "removed until you choose."),
        state);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    // The limits keep the lines short in a wide window and stop the text from being squeezed into
    // a narrow column in a small one.
    description->setMaximumWidth(460);
    description->setMinimumWidth(280);
    makeSecondary(description);
    auto* scan = new QPushButton(QStringLiteral("Scan"), state);
    scan->setObjectName("scanButton");
    scan->setDefault(true);
    // Goes through the page and not the model, as the page also clears the last result and starts
    // both the measure and the large-file scan.
    connect(scan, &QPushButton::clicked, m_page, &FreeUpSpacePage::scan);
    column->addWidget(icon);
    column->addWidget(title);
    // Centred through stretches: an aligned item would lose its wrapped height.
    auto* descriptionRow = new QHBoxLayout;
    // Shares of 1, 3 and 1 offer the text three fifths of the row: about 360 pixels out of 600,
    // still within the limits set above.
    descriptionRow->addStretch(1);
    descriptionRow->addWidget(description, 3);
    descriptionRow->addStretch(1);
    column->addLayout(descriptionRow);
    column->addSpacing(6);
    column->addWidget(scan, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return state;
}

QWidget* FreeUpSpaceView::makeResults()
{
    auto* results = new QWidget(m_content);
    results->setObjectName("results");
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);

    m_scroll = makeScrollArea(results);
    // With the bar always there, the width left for the content stays the same as rows come and
    // go, so wrapped texts don't reflow because of it.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* inner = new QWidget;
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 8, 0);
    stack->setSpacing(14);
    // Stays empty until there is a result; showResultSummary() puts the card here, above
    // everything else in the scrolled content.
    m_summarySlot = new QVBoxLayout;
    m_summarySlot->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_summarySlot);
    stack->addWidget(makeCategoriesHeader());
    // This note and the two after it start without text. showHeader() fills them and hides those
    // that have nothing to say.
    m_unreadableNote = new FullDiskAccessNote(QString(), inner);
    m_unreadableNote->setObjectName("unreadableNote");
    stack->addWidget(m_unreadableNote);
    m_leftOutNote = new QLabel(inner);
    m_leftOutNote->setObjectName("leftOutNote");
    m_leftOutNote->setWordWrap(true);
    stack->addWidget(m_leftOutNote);
    m_mountsNote = new QLabel(inner);
    m_mountsNote->setObjectName("mountsNote");
    m_mountsNote->setWordWrap(true);
    stack->addWidget(m_mountsNote);
    stack->addWidget(makeCategoryList());
    stack->addWidget(makeLargeFilesSection());
    stack->addStretch(1);
    m_scroll->setWidget(inner);
    column->addWidget(m_scroll, 1);
    // Sits outside the scroll area, so the selected total and the button stay in view however long
    // the list of files is.
    column->addWidget(makeCleanUpBar());
    return results;
}

void FreeUpSpaceView::showResultSummary()
{
    while (QLayoutItem* item = m_summarySlot->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Takes the old card out of the page at once. Until deleteLater() runs, a search
            // through the page's children would otherwise still find it and its controls.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (const auto& result = m_page->model().result())
        m_summarySlot->addWidget(makeResultSummary(*result));
}

// Describes one result and is never updated: showResultSummary() makes a new card for the next
// one. The freed amount shows even at 0 bytes; the other lines appear only when their text is not
// empty.
QWidget* FreeUpSpaceView::makeResultSummary(const CleanupResult& result)
{
    auto* card = new Card(QColor(52, 199, 89, 20), nullptr);
    card->setObjectName("resultSummary");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto* freedRow = new QHBoxLayout;
    auto* check = new QLabel(card);
    check->setPixmap(symbolIcon("checkmark.circle.fill", QColor(40, 167, 69)).pixmap(18, 18));
    auto* freed = label(FreeUpSpacePage::freedText(result), card, "freed");
    makeHeadline(freed);
    QPalette green = freed->palette();
    green.setColor(QPalette::WindowText, QColor(40, 167, 69));
    freed->setPalette(green);
    freedRow->addWidget(check);
    freedRow->addWidget(freed, 1);
    column->addLayout(freedRow);
    const QString trashed = FreeUpSpacePage::trashedText(result);
    if (!trashed.isEmpty())
        column->addWidget(label(trashed, card, "trashed"));
    const QString changed = FreeUpSpacePage::changedText(result);
    // changedText() leaves out the full stop for the sake of the one-line summary, so it is added
    // here, where the sentence stands alone.
    if (!changed.isEmpty())
        column->addWidget(label(changed + QLatin1Char('.'), card, "changed"));
    const QString failures = FreeUpSpacePage::failuresTitle(result);
    if (!failures.isEmpty()) {
        auto* toggle = new QToolButton(card);
        toggle->setObjectName("failures");
        toggle->setText(failures);
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        auto* lines = label(FreeUpSpacePage::failureLines(result).join('\n'), card, "failureLines");
        makeSmall(lines);
        lines->setWordWrap(true);
        // The details start folded away, matching the unchecked toggle and its right arrow; from
        // then on the handler below changes arrow and lines together.
        lines->setVisible(false);
        // The label is the connection's context, so the handler can't run once the label is gone.
        // Both widgets are children of the card and go with it.
        connect(toggle, &QToolButton::toggled, lines, [toggle, lines](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            lines->setVisible(open);
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        column->addWidget(lines);
    }
    return card;
}

QWidget* FreeUpSpaceView::makeCategoriesHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = label(QStringLiteral("Clean Up"), header);
    makeHeadline(title);
    row->addWidget(title);
    row->addStretch(1);
    m_activity = new QProgressBar(header);
    m_activity->setObjectName("activity");
    // A range from 0 to 0 makes QProgressBar show a moving busy indicator, as there is no known
    // total to measure against.
    m_activity->setRange(0, 0);
    m_activity->setTextVisible(false);
    m_activity->setAccessibleName(QStringLiteral("Scanning"));
    m_activity->setFixedSize(60, 8);
    row->addWidget(m_activity);
    m_filesChecked = label(QString(), header, "filesChecked");
    makeSecondary(m_filesChecked);
    row->addWidget(m_filesChecked);
    m_stop = new QPushButton(QStringLiteral("Stop"), header);
    m_stop->setObjectName("stopButton");
    // Stops the large-file scan only; a measure of the categories runs on to its end.
    connect(m_stop, &QPushButton::clicked, &m_page->model(), &FreeUpSpaceModel::stopLargeScan);
    row->addWidget(m_stop);
    m_scanAgain = new QPushButton(QStringLiteral("Scan Again"), header);
    m_scanAgain->setObjectName("scanAgainButton");
    connect(m_scanAgain, &QPushButton::clicked, m_page, &FreeUpSpacePage::scan);
    row->addWidget(m_scanAgain);
    return header;
}

void FreeUpSpaceView::showHeader()
{
    const bool active = m_page->showsActivity();
    m_activity->setVisible(active);
    // While only the categories are being measured there is activity but no count of files, so the
    // label is hidden and not left blank in the row.
    m_filesChecked->setVisible(active && m_page->model().largeProgress().has_value());
    m_filesChecked->setText(m_page->filesCheckedText());
    m_stop->setVisible(active);
    m_stop->setEnabled(m_page->isStopEnabled());
    // Exactly one of Stop and Scan Again is visible at a time, and keepFocus() relies on that when
    // it passes the focus from one to the other.
    m_scanAgain->setVisible(!active);
    m_scanAgain->setEnabled(m_page->isScanAgainEnabled());
    const QString note = FreeUpSpacePage::unreadableNoteText(m_page->model().unreadableFolders());
    // Each of the three notes gets its text even when that is empty, so an old message does not
    // linger in the hidden widget.
    m_unreadableNote->setMessage(note);
    m_unreadableNote->setVisible(!note.isEmpty());
    const QString leftOut = m_page->leftOutNoteText();
    m_leftOutNote->setText(leftOut);
    m_leftOutNote->setVisible(!leftOut.isEmpty());
    const QString mounts = m_page->mountsNoteText();
    m_mountsNote->setText(mounts);
    m_mountsNote->setVisible(!mounts.isEmpty());
}

QWidget* FreeUpSpaceView::makeCategoryList()
{
    auto* card = new Card(QColor(), nullptr);
    card->setObjectName("categoryList");
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The model's category list is const, so the rows made here once stay matched to it by
    // position for as long as the view lives.
    const QList<CleanupCategory>& categories = m_page->model().categories();
    for (qsizetype i = 0; i < categories.size(); ++i) {
        stack->addWidget(makeCategoryRow(categories.at(i)));
        // A line goes between rows but not after the last: 5 categories get 4 dividers.
        if (i + 1 < categories.size())
            stack->addWidget(divider(card));
    }
    return card;
}

QWidget* FreeUpSpaceView::makeCategoryRow(const CleanupCategory& category)
{
    CategoryRow parts;
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName("category-" + category.id);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    parts.check = new QCheckBox(rowWidget);
    parts.check->setObjectName("check");
    parts.check->setAccessibleName(category.title);
    // The id is captured as a copy, so the handler does not depend on the reference passed in.
    // toggled also fires when code changes the box, which is why showCategories() blocks signals.
    connect(parts.check, &QCheckBox::toggled, this, [this, id = category.id](bool on) {
        m_page->model().setCategorySelected(id, on);
    });
    row->addWidget(parts.check, 0, Qt::AlignTop);

    // The icon, like the check box, the size and the button, is aligned to the top, so it stays
    // level with the title when the detail text wraps over several lines.
    auto* icon = new QLabel(rowWidget);
    icon->setPixmap(symbolIcon(category.symbol, palette().color(QPalette::Highlight)).pixmap(20, 20));
    icon->setFixedWidth(22);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* title = label(category.title, rowWidget, "title");
    makeHeadline(title);
    auto* detail = label(category.detail, rowWidget, "detail");
    detail->setWordWrap(true);
    makeSecondary(detail);
    text->addWidget(title);
    text->addWidget(detail);
    // Made for every row with its fixed text; showCategories() decides whether it shows and puts
    // the unreadable folders into its tooltip.
    parts.accessNote = label(FreeUpSpacePage::accessNoteText(), rowWidget, "accessNote");
    QPalette orange = parts.accessNote->palette();
    orange.setColor(QPalette::WindowText, QColor(200, 110, 0));
    parts.accessNote->setPalette(orange);
    text->addWidget(parts.accessNote);
    row->addLayout(text, 1);

    parts.size = label(QString(), rowWidget, "size");
    row->addWidget(parts.size, 0, Qt::AlignTop);

    parts.reveal = revealButton(category.title, rowWidget);
    // Which folders exist is found out at the click, not when the row is made, so one removed in
    // the meantime is left out. If none is left, nothing opens.
    connect(parts.reveal, &QToolButton::clicked, this, [this, category] {
        const QStringList folders = FreeUpSpacePage::existingFolders(category);
        if (!folders.isEmpty() && m_reveal)
            m_reveal(folders);
    });
    row->addWidget(parts.reveal, 0, Qt::AlignTop);
    // The list keeps a copy, so the row is added only when all its pointers are set. Its position
    // has to equal the category's index, since showCategories() pairs the two by number.
    m_categoryRows.append(parts);
    return rowWidget;
}

void FreeUpSpaceView::showCategories()
{
    const QList<CleanupCategory>& categories = m_page->model().categories();
    for (qsizetype i = 0; i < categories.size() && i < m_categoryRows.size(); ++i) {
        const CleanupCategory& category = categories.at(i);
        const CategoryRow& parts = m_categoryRows.at(i);
        {
            const QSignalBlocker quiet(parts.check); // showing the model, not changing it
            // A row without items shows unticked even when its category is selected. If that
            // reached setCategorySelected(), a category merely waiting for its finding would be
            // reported as switched off by the user.
            parts.check->setChecked(m_page->isChecked(category));
        }
        parts.check->setEnabled(m_page->isCheckEnabled(category));
        parts.accessNote->setVisible(m_page->needsAccessNote(category));
        // For a category without a finding, value() gives an empty one, so the tooltip is cleared
        // and nothing has to be tested first.
        parts.accessNote->setToolTip(m_page->model().findings().value(category.id).unreadable.join(QLatin1Char('\n')));
        parts.size->setText(m_page->sizeText(category));
        QPalette palette = parts.size->palette();
        // Both colours are read from the view's palette, because the label's own has been
        // overwritten by earlier passes: taking WindowText from there would keep a size muted once
        // it had been muted.
        palette.setColor(QPalette::WindowText,
            m_page->isSizeSecondary(category) ? this->palette().color(QPalette::PlaceholderText)
                                              : this->palette().color(QPalette::WindowText));
        parts.size->setPalette(palette);
        parts.reveal->setEnabled(m_page->isRevealEnabled(category));
    }
}

QWidget* FreeUpSpaceView::makeLargeFilesSection()
{
    auto* section = new QWidget;
    section->setObjectName("largeFiles");
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* title = label(QStringLiteral("Large Files"), section);
    makeHeadline(title);
    auto* subtitle = label(FreeUpSpacePage::largeFilesHeader(), section);
    makeSecondary(subtitle);
    header->addWidget(title);
    header->addWidget(subtitle);
    header->addStretch(1);
    column->addLayout(header);

    m_looking = label(QStringLiteral("Looking for large files…"), section, "looking");
    makeSecondary(m_looking);
    column->addWidget(m_looking);
    m_noLargeFiles = label(QStringLiteral("No large files found."), section, "noLargeFiles");
    makeSecondary(m_noLargeFiles);
    column->addWidget(m_noLargeFiles);
    m_caution = label(
        QStringLiteral("Selected files are moved to the Trash. Review each one: these are your own documents."),
        section, "caution");
    makeSmall(m_caution);
    makeSecondary(m_caution);
    column->addWidget(m_caution);

    m_largeCard = new Card(QColor(), section);
    auto* stack = new QVBoxLayout(m_largeCard);
    stack->setContentsMargins(0, 0, 0, 0);
    m_largeRows = new RowStackView(m_largeCard);
    m_largeRows->setDividers(true);
    // Supplies the rows' data to the stack below. The callback captures this pointer, so it is
    // made a child of the view and stays alive with it.
    auto* files = new LargeFilesModel(m_page->model(), this);
    // The callback builds a row widget for the file at the given index. Later changes of selection
    // or job state don't come through here: showLargeFiles() sets them on the rows that exist.
    m_largeRows->setModel(files, [this, files](const QModelIndex& index, QWidget* parent) {
        return makeLargeFileRow(files->node(index.row()), parent);
    });
    stack->addWidget(m_largeRows);
    column->addWidget(m_largeCard);
    return section;
}

QWidget* FreeUpSpaceView::makeLargeFileRow(const DiskNode& node, QWidget* parent)
{
    auto* rowWidget = new QWidget(parent);
    rowWidget->setObjectName("largeFile");
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    auto* check = new QCheckBox(rowWidget);
    check->setObjectName("check");
    check->setAccessibleName(node.name());
    // The path and the recording flag are kept on the check box itself, so showLargeFiles() can
    // update a row from the widget alone, without looking up its node.
    check->setProperty("path", node.url);
    check->setProperty("beingRecorded", node.beingRecorded);
    // Set before the handler is connected, so that giving a new row its tick does not reach the
    // model as a choice.
    check->setChecked(m_page->model().selectedFiles().contains(node.url));
    // The same two conditions as in showLargeFiles(), which repeats them at every refresh; a
    // change to the rule has to be made in both places.
    check->setEnabled(m_page->isFileCheckEnabled() && !node.beingRecorded);
    connect(check, &QCheckBox::toggled, this, [this, url = node.url](bool on) {
        m_page->model().setFileSelected(url, on);
    });
    row->addWidget(check);

    // Made when the first row is built and then shared by all rows, so that each does not need a
    // provider of its own.
    static QFileIconProvider icons;
    auto* icon = new QLabel(rowWidget);
    icon->setPixmap(icons.icon(QFileInfo(node.url)).pixmap(20, 20));
    row->addWidget(icon);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // Shortening in the middle keeps the start of a long name and its extension readable.
    auto* name = new ElidedLabel(node.name(), Qt::ElideMiddle, rowWidget);
    name->setObjectName("name");
    // Drops the last part of the path: "/home/user/Videos/film.mkv" gives "/home/user/Videos". It
    // is shortened from the left, so the folders closest to the file stay readable.
    auto* folder = new ElidedLabel(node.url.section('/', 0, -2), Qt::ElideLeft, rowWidget);
    folder->setObjectName("folder");
    makeSmall(folder);
    makeSecondary(folder);
    text->addWidget(name);
    text->addWidget(folder);
    row->addLayout(text, 1);

    if (node.beingRecorded) {
        auto* recording = label(FreeUpSpacePage::beingRecordedText(), rowWidget, "beingRecorded");
        makeSecondary(recording);
        row->addWidget(recording);
    }
    auto* size = label(formatByteCount(node.size), rowWidget, "size");
    row->addWidget(size);

    auto* reveal = revealButton(node.name(), rowWidget);
    connect(reveal, &QToolButton::clicked, this, [this, url = node.url] {
        if (m_reveal)
            m_reveal({url});
    });
    row->addWidget(reveal);
    return rowWidget;
}

void FreeUpSpaceView::showLargeFiles()
{
    const FreeUpSpaceModel& model = m_page->model();
    const auto& files = model.largeFiles();
    m_looking->setVisible(model.largeProgress().has_value());
    // No list at all means that no scan has finished yet, and then neither this message nor the
    // card shows. Only a list that is present can say whether files were found.
    m_noLargeFiles->setVisible(files && files->isEmpty());
    m_caution->setVisible(files && !files->isEmpty());
    m_largeCard->setVisible(files && !files->isEmpty());
    const bool enabled = m_page->isFileCheckEnabled();
    for (QWidget* row : m_largeRows->rowWidgets()) {
        // Depends on makeLargeFileRow() naming its box "check". The pointer is used without a
        // test, so a row without such a box would crash here.
        auto* check = row->findChild<QCheckBox*>("check");
        // Without this, setChecked() would send each change back to the model as if the user had
        // clicked the box.
        const QSignalBlocker quiet(check);
        check->setChecked(model.selectedFiles().contains(check->property("path").toString()));
        check->setEnabled(enabled && !check->property("beingRecorded").toBool());
    }
}

QWidget* FreeUpSpaceView::makeCleanUpBar()
{
    auto* bar = new QWidget;
    bar->setObjectName("cleanUpBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 0, 0);
    m_jobProgress = new QProgressBar(bar);
    m_jobProgress->setObjectName("jobProgress");
    // The bar counts in thousandths; followJob() and showCleanUpBar() multiply the job's progress
    // by the same 1000.
    m_jobProgress->setRange(0, 1000);
    m_jobProgress->setTextVisible(false);
    m_jobProgress->setAccessibleName(QStringLiteral("Clean-up progress"));
    m_jobProgress->setMaximumWidth(200);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    m_cancel->setObjectName("cancelButton");
    // Asks for the job at the click, since the model may by then have another one or none.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Job* job = m_page->model().job())
            job->cancel();
    });
    m_selected = label(QString(), bar, "selectedLabel");
    row->addWidget(m_jobProgress);
    row->addWidget(m_cancel);
    row->addWidget(m_selected);
    row->addStretch(1);
    m_cleanUp = new QPushButton(QStringLiteral("Clean Up…"), bar);
    m_cleanUp->setObjectName("cleanUpButton");
    m_cleanUp->setDefault(true);
    // Only asks for the clean-up: the page raises its confirming flag, and nothing is removed
    // before the dialog is answered.
    connect(m_cleanUp, &QPushButton::clicked, m_page, &FreeUpSpacePage::requestCleanUp);
    row->addWidget(m_cleanUp);
    return bar;
}

void FreeUpSpaceView::showCleanUpBar()
{
    Job* job = m_page->model().job();
    // The job is tested as well because its progress is read below; the model can give null for
    // it.
    const bool cleaning = m_page->model().isCleaning() && job;
    m_jobProgress->setVisible(cleaning);
    m_cancel->setVisible(cleaning);
    // Places the bar right for a job that was already under way when this view was made; the steps
    // after that arrive through followJob().
    if (cleaning)
        m_jobProgress->setValue(static_cast<int>(job->progress() * 1000));
    m_selected->setVisible(!cleaning);
    m_selected->setText(m_page->selectedText());
    // Unlike Cancel, this button stays visible during a clean-up and is only disabled. That is
    // enough for keepFocus() to move the focus on to Cancel, and back when the work has ended.
    m_cleanUp->setEnabled(m_page->isCleanUpEnabled());
}

// Follows the page's confirming flag in both directions: raised, it opens the dialog; lowered, it
// closes one that is still up. Closing from here ends in dismissConfirmation(), which finds the
// flag already down and changes nothing.
void FreeUpSpaceView::showConfirmation()
{
    if (!m_page->isConfirming()) {
        if (m_dialog)
            m_dialog->close();
        return;
    }
    auto* dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(m_page->confirmationTitle());
    // macOS does not show a message box's window title, so the question is given as the main text
    // too.
    dialog->setText(m_page->confirmationTitle());
    dialog->setInformativeText(m_page->confirmationText());
    QPushButton* confirm = dialog->addButton(QStringLiteral("Clean Up"), QMessageBox::DestructiveRole);
    dialog->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return without reading deletes nothing.
    dialog->setDefaultButton(QMessageBox::Cancel);
    // finished comes however the dialog is closed, so the flag does not stay up. Only the "Clean
    // Up" button counts as consent; Cancel, Escape and closing the window all lead to the
    // dismissal.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm] {
        if (dialog->clickedButton() == confirm)
            m_page->confirmCleanUp();
        else
            m_page->dismissConfirmation();
    });
    m_dialog = dialog;
    // open() returns at once instead of waiting as exec() would, so the answer is dealt with in
    // the handler above and the model's queued results keep arriving meanwhile.
    dialog->open();
}

} // namespace orlentis
