/*
 * Builds the recorder page and keeps its controls in step with a RecorderModel. What the user does
 * goes to the model, its choices and its sources; their signals come back to the sync functions,
 * which set the controls anew from the model's state. While the page is visible, coroutines
 * refresh the source lists and retake the preview and the window tiles. Each start raises a
 * generation number, and a coroutine that finds its own number outdated after a wait stops.
 * Showing the page starts this work and hiding it ends it.
 */
#include "RecorderUI/RecorderView.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecordButton.h"
#include "SourcePreviewPane.h"
#include "WindowGrid.h"
#include "AreaSelectionView.h"

#include <QButtonGroup>
#include <QPromise>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

// One button of the mode picker. The title is the untranslated source text; the constructor passes
// it to tr when it makes the button.
struct ModeEntry {
    RecorderModel::Mode mode;
    const char* title;
    const char* symbol;
};

// The order here is the order of the buttons in the row. The macro only marks a title for
// translation and leaves the text as it is.
const ModeEntry modeEntries[] = {
    {RecorderModel::Mode::display, QT_TRANSLATE_NOOP("RecorderView", "Display"), "display"},
    {RecorderModel::Mode::window, QT_TRANSLATE_NOOP("RecorderView", "Window"), "macwindow"},
    {RecorderModel::Mode::area, QT_TRANSLATE_NOOP("RecorderView", "Area"), "rectangle.dashed"},
};

// The button is made without a parent; the layout it is added to gives it one, and with that an
// owner.
QToolButton* toolbarButton(const QString& text, const QString& symbol, const QString& tip)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

RecorderView::RecorderView(RecorderModel& model, QWidget* parent)
    : RecorderView(model, Options(), parent)
{
}

// Widgets are made first, then laid out, then connected, and last filled from the model. The pane,
// the grid and the inspector read m_options in the initialiser list, so it must stay declared
// before them in the class. Widgets made here without a parent get theirs from the layouts.
RecorderView::RecorderView(RecorderModel& model, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(std::move(options))
    , m_stack(new QWidget)
    , m_modes(new QButtonGroup(this))
    , m_refresh(new QToolButton)
    , m_sourceArea(new QStackedWidget)
    , m_pane(new SourcePreviewPane(model, m_options.cameras))
    , m_grid(new WindowGrid(model, m_options.windowIcon))
    , m_lineName(new QLabel)
    , m_lineDot(new QLabel(QStringLiteral("·")))
    , m_lineDetail(new QLabel)
    , m_displayPicker(new QComboBox)
    , m_lineButton(new QPushButton)
    , m_error(new QLabel)
    , m_withoutSound(new QPushButton(tr("Record Without Sound")))
    , m_recordControl(new RecordButton(model))
    , m_inspector(new RecorderInspector(model, m_options.inspector))
    , m_recordings(toolbarButton(tr("Recordings"), QStringLiteral("film.stack"), tr("All recordings")))
    , m_settings(toolbarButton(tr("Settings"), QStringLiteral("sidebar.right"), tr("Show or hide the recording settings")))
{
    // Filled in when the caller gave none, so the Recordings button can call it without a check.
    if (!m_options.openLibrary)
        m_options.openLibrary = [](const QString& folder) { RecordingsWindow::open(folder); };
    setWindowTitle(tr("Record Screen"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The toolbar stays usable in every phase.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 4, 12, 4);
    toolbar->addStretch(1);
    toolbar->addWidget(m_recordings);
    // Told apart from the application's Settings beside the page.
    m_settings->setAccessibleName(tr("Recording Settings"));
    toolbar->addWidget(m_settings);
    outer->addLayout(toolbar);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    outer->addLayout(columns, 1);
    // The stretch gives spare width to the page; the inspector stays between 260 and 380 wide.
    columns->addWidget(m_stack, 1);
    m_inspector->setMinimumWidth(260);
    m_inspector->setMaximumWidth(380);
    m_inspector->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    columns->addWidget(m_inspector);

    // The page's own controls share this one widget, so syncPhase can disable them with a single
    // call. The toolbar and the inspector lie outside it and stay enabled.
    auto* stack = new QVBoxLayout(m_stack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Source row: the mode picker and the refresh button.
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setContentsMargins(0, 16, 0, 0);
    sourceRow->setSpacing(10);
    sourceRow->addStretch(1);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const ModeEntry& entry : modeEntries) {
        auto* button = new QToolButton;
        button->setText(tr(entry.title));
        button->setIcon(symbolIcon(QString::fromLatin1(entry.symbol)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setAccessibleName(tr("Source") + QLatin1Char(' ') + tr(entry.title));
        // The mode's number is the button's id in the group. The toggle handler, modeButton and
        // syncMode all convert between the two directly, so the ids must stay equal to the enum
        // values.
        m_modes->addButton(button, int(entry.mode));
        segments->addWidget(button);
    }
    // With an exclusive group, checking one button unchecks the one before it; syncMode relies on
    // this and only ever checks.
    m_modes->setExclusive(true);
    sourceRow->addLayout(segments);
    m_refresh->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    m_refresh->setToolTip(tr("Refresh displays and windows"));
    m_refresh->setAutoRaise(true);
    sourceRow->addWidget(m_refresh);
    sourceRow->addStretch(1);
    stack->addLayout(sourceRow);

    // Source area.
    m_sourceArea->addWidget(m_pane);
    // The pane serves the display and area modes, the grid the window mode; syncMode switches
    // between them.
    m_sourceArea->addWidget(m_grid);
    auto* area = new QVBoxLayout;
    area->setContentsMargins(40, 20, 40, 20);
    area->addWidget(m_sourceArea);
    stack->addLayout(area, 1);

    // Source line.
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addStretch(1);
    QFont medium = m_lineName->font();
    medium.setWeight(QFont::Medium);
    m_lineName->setFont(medium);
    useSecondaryStyle(m_lineDetail);
    useSecondaryStyle(m_lineDot);
    // Window titles come from other programs. As plain text, a title such as <b>a</b> shows as
    // typed and is not taken for markup.
    m_lineDetail->setTextFormat(Qt::PlainText);
    m_lineName->setTextFormat(Qt::PlainText);
    // The same 520 is the width to which syncSourceLine cuts the text; change both together.
    m_lineDetail->setMaximumWidth(520);
    line->addWidget(m_lineName);
    line->addWidget(m_lineDot);
    line->addWidget(m_lineDetail);
    m_displayPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_displayPicker->setAccessibleName(tr("Display"));
    line->addWidget(m_displayPicker);
    for (QPushButton* link : {m_lineButton, m_withoutSound}) {
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0 2px; }"));
    }
    line->addWidget(m_lineButton);
    line->addStretch(1);
    stack->addLayout(line);

    // Error line, taking no room while there is no error.
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setContentsMargins(24, 6, 24, 0);
    stack->addWidget(m_error);
    stack->addWidget(m_withoutSound, 0, Qt::AlignHCenter);

    // The record control.
    auto* control = new QVBoxLayout;
    control->setContentsMargins(0, 14, 0, 24);
    control->addWidget(m_recordControl);
    stack->addLayout(control);

    // Keys of the page.
    auto* recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The keys go through the record control's own functions, so the conditions it applies there
    // hold for the keyboard as well.
    connect(recordKey, &QShortcut::activated, m_recordControl, &RecordButton::pressRecord);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, m_recordControl, &RecordButton::pressCancel);

    // Toggled, not clicked: a screen reader's toggle action switches too.
    connect(m_modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A switch toggles two buttons, the one let go and the one chosen, and only the latter
        // counts. The comparison with the current mode keeps syncMode, which checks a button after
        // the mode has changed, from setting that mode again.
        if (checked && RecorderModel::Mode(id) != m_model.choices().mode())
            m_model.choices().setMode(RecorderModel::Mode(id));
    });
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });
    // The activated signal comes only when the user picks an entry, not when syncSourceLine
    // refills the list. Each entry carries its display's id as data.
    connect(m_displayPicker, &QComboBox::activated, this,
        [this](int index) { m_model.sources().setDisplayID(m_displayPicker->itemData(index).toUInt()); });
    // The link's meaning follows the mode, as its text does: an area to select or change, or
    // another display to choose. In window mode syncSourceLine gives it no text and hides it.
    connect(m_lineButton, &QPushButton::clicked, this, [this] {
        if (m_model.choices().mode() == RecorderModel::Mode::area)
            m_model.selectArea();
        else
            m_model.chooseAnotherDisplay();
    });
    connect(m_withoutSound, &QPushButton::clicked, this, [this] { m_model.startRecordingWithoutSound(); });
    connect(m_recordings, &QToolButton::clicked, this, [this] { m_options.openLibrary(m_model.recordingsFolder()); });
    connect(m_settings, &QToolButton::clicked, this, [this] { setShowsInspector(!m_showsInspector); });

    // The controls are set first, then the background work starts anew. The refresh also fetches
    // the thumbnails when the new mode is the window one.
    connect(&m_model.choices(), &RecorderChoices::modeChanged, this, [this] {
        syncMode();
        syncSourceLine();
        restartRefresh();
        restartPreviewLoop();
    });
    // The source line is always rebuilt whole, so each of these changes can share the one slot.
    for (auto signal : {&RecorderSources::displaysChanged, &RecorderSources::windowsChanged,
             &RecorderSources::displayIDChanged, &RecorderSources::windowIDChanged, &RecorderSources::areaChanged})
        connect(&m_model.sources(), signal, this, &RecorderView::syncSourceLine);
    // These two ids are part of the preview key; its other parts, mode and phase, restart the loop
    // from their own handlers.
    for (auto signal : {&RecorderSources::displayIDChanged, &RecorderSources::windowIDChanged})
        connect(&m_model.sources(), signal, this, &RecorderView::restartPreviewLoop);
    connect(&m_model, &RecorderModel::phaseChanged, this, [this] {
        // Before the page's controls rest, which moves the focus on.
        const bool selecting = m_model.phase().is(RecorderModel::Phase::Kind::selectingArea);
        if (selecting && !m_selectingArea)
            m_areaOpener.remember(this);
        syncPhase();
        // Comes after syncPhase, which enables the controls again: a disabled widget cannot take
        // the focus. The exchange clears the flag, so the focus is given back once for each
        // selection.
        if (!selecting && std::exchange(m_selectingArea, false))
            m_areaOpener.giveBack();
        m_selectingArea = selecting;
        restartPreviewLoop();
    });
    connect(&m_model, &RecorderModel::busyChanged, this, &RecorderView::syncPhase);
    connect(&m_model, &RecorderModel::errorMessageChanged, this, &RecorderView::syncError);
    // The screen signals belong to QGuiApplication, so they are connected only where the
    // application is one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(qApp, &QGuiApplication::screenAdded, this, &RecorderView::restartRefresh);
        connect(qApp, &QGuiApplication::screenRemoved, this, &RecorderView::restartRefresh);
    }

    // The signals tell of later changes only; the first state has to be read here.
    syncMode();
    syncSourceLine();
    syncPhase();
    syncError();
}

// Null when the group has no button for the mode.
QAbstractButton* RecorderView::modeButton(RecorderModel::Mode mode) const
{
    return m_modes->button(int(mode));
}

// The Settings button flips the value kept here, so the inspector should be shown or hidden
// through this function and not directly.
void RecorderView::setShowsInspector(bool shown)
{
    m_showsInspector = shown;
    m_inspector->setVisible(shown);
}

// Everything that decides whether a running loop still fits. restartPreviewLoop compares it with
// the key of the last start, so a new condition for the picture has to be added here to take
// effect.
RecorderView::PreviewKey RecorderView::previewKey() const
{
    return PreviewKey {m_model.choices().mode(), m_model.sources().displayID(), m_model.sources().windowID(),
        m_model.phase().is(RecorderModel::Phase::Kind::idle)};
}

// The thumbnails wait for the listing because refreshWindowThumbnails takes its ids from the
// listed windows; asked earlier, it would picture the old list.
MainTask RecorderView::refresh()
{
    QFuture<void> listing = m_model.sources().refreshSources().future();
    co_await awaitFuture(this, std::move(listing));
    if (m_model.choices().mode() == RecorderModel::Mode::window) {
        QFuture<void> thumbnails = m_model.sources().refreshWindowThumbnails().future();
        co_await awaitFuture(this, std::move(thumbnails));
    }
}

void RecorderView::restartRefresh()
{
    if (!isVisible())
        return;
    // Keyed on the mode: a new mode starts a new refresh; the earlier one
    // stops at its next step.
    const quint64 generation = ++m_refreshGeneration;
    QPointer<RecorderView> self(this);
    // The lambda captures nothing on purpose: a coroutine copies its parameters into its own
    // frame, while captures would vanish with the temporary lambda at the end of this statement,
    // before the first wait is over.
    [](QPointer<RecorderView> view, quint64 generation) -> MainTask {
        QFuture<void> listing = view->m_model.sources().refreshSources().future();
        co_await awaitFuture(view.data(), std::move(listing));
        // During the wait the view may have been deleted, hidden or given a newer refresh. The
        // pointer must be tested first, as the other two tests go through it.
        if (!view || view->m_refreshGeneration != generation || !view->isVisible())
            co_return;
        if (view->m_model.choices().mode() == RecorderModel::Mode::window) {
            QFuture<void> thumbnails = view->m_model.sources().refreshWindowThumbnails().future();
            co_await awaitFuture(view.data(), std::move(thumbnails));
        }
    }(self, generation);
}

// Keeps one preview loop at work for the current key. Going from display 1 to display 2 changes
// the key: the generation rises from, say, 4 to 5, the old loop wakes, finds 4 outdated and stops,
// and a new loop runs with 5.
void RecorderView::restartPreviewLoop()
{
    if (!isVisible()) {
        m_loopRunning = false;
        ++m_previewGeneration;
        m_pictureWatch.reset();
        wakePreview(); // the loop waiting for a change ends
        return;
    }
    const PreviewKey key = previewKey();
    // An unchanged key leaves the running loop alone. A countdown that goes from 3 to 2 is a new
    // phase, but idle is false both times, so nothing restarts.
    if (m_loopRunning && m_runningKey == key)
        return;
    m_loopRunning = true;
    m_runningKey = key;
    // Raised before the wake, so that the old loop finds its number outdated as soon as it goes
    // on; the other way round it could pass its check and wait again.
    ++m_previewGeneration;
    wakePreview();
    previewLoop(m_previewGeneration);
    // The tiles share the preview's generation, so whatever ends the preview loop ends them too.
    if (key.mode == RecorderModel::Mode::window && key.idle)
        tileLoop(m_previewGeneration);
}

// The promise is taken out before it is finished. If finishing it lets the loop go on at once and
// store a new promise, that one is not lost; a second call with nothing waiting does nothing.
void RecorderView::wakePreview()
{
    if (const auto waiting = std::exchange(m_previewWake, nullptr))
        waiting->finish();
}

int RecorderView::previewWidth() const
{
    // The pane's width in the screen's pixels: the preview is never drawn
    // larger, and a picture shown smaller costs its scaling at every paint.
    const int shown = int(std::ceil(m_pane->width() * m_pane->devicePixelRatioF()));
    // A pane 701 wide at a ratio of 1.5 gives 1051.5, rounded up to 1052; one 100 wide at ratio 1
    // gives the lower bound, 320. The clamp requires previewMaxWidth to be at least 320.
    return std::clamp(shown, 320, RecorderSources::previewMaxWidth);
}

// Takes a picture, rests a second, then waits for a change or goes straight on, until the view is
// gone, the generation is outdated or the phase is no longer idle. The flag starts as true, so the
// first picture is taken without waiting for a change.
MainTask RecorderView::previewLoop(quint64 generation)
{
    QPointer<RecorderView> self(this);
    // Where the capture engine tells of changes, a preview is taken again
    // only after one (a still screen costs nothing); elsewhere every second.
    auto changed = std::make_shared<bool>(true);
    // The flag is shared with the watch's callback, which may still hold it after this loop has
    // ended, and with resizeEvent, which sets it to ask for a new picture.
    m_previewChanged = changed;
    m_pictureWatch.reset();
    const bool idle = m_model.phase().is(RecorderModel::Phase::Kind::idle);
    if (const std::optional<RecordingOptions::Source> source = m_model.sources().previewSource(); source && idle) {
        m_pictureWatch = m_model.environment().capture->watchPicture(*source, [self, changed, generation] {
            *changed = true;
            // The callback sets its own loop's flag in any case, but wakes only while that loop is
            // the current one; a late call from an earlier watch must not disturb its successor.
            if (self && self->m_previewGeneration == generation)
                self->wakePreview();
        });
    }
    while (self && m_previewGeneration == generation && m_model.phase().is(RecorderModel::Phase::Kind::idle)) {
        // Only with a watch does the loop sleep until something happens: a changed picture, a
        // larger pane, a restart or the page being hidden. After waking it starts over at the
        // loop's condition, since the wake may have been meant to end it.
        if (m_pictureWatch && !*changed) {
            // Made anew for each wait, as a promise can be finished only once.
            auto waiting = std::make_shared<QPromise<void>>();
            waiting->start();
            m_previewWake = waiting;
            QFuture<void> woken = waiting->future();
            co_await awaitFuture(this, std::move(woken));
            continue;
        }
        *changed = false;
        // The flag was cleared just before the picture is taken, not after. A change that comes
        // while it is being taken sets the flag again and leads to another picture.
        ++m_previewRefreshes;
        QFuture<void> screenshot = m_model.sources().refreshPreview(previewWidth()).future();
        co_await awaitFuture(this, std::move(screenshot));
        if (!self || m_previewGeneration != generation)
            co_return;
        // Sets the pace in both cases. With a watch, ten changes within this second lead to one
        // more picture, not ten; without one, this pause is all that separates two pictures.
        co_await sleepFor(this, 1000);
    }
}

MainTask RecorderView::tileLoop(quint64 generation)
{
    // Only windows that changed are taken again (X11Thumbnailer); the
    // first pictures come with the page's listing.
    QPointer<RecorderView> self(this);
    for (;;) {
        co_await sleepFor(this, tileRefreshMilliseconds);
        // Leaving idle ends the loop for good; the return to idle changes the preview key, and
        // restartPreviewLoop starts a new one.
        if (!self || m_previewGeneration != generation || !m_model.phase().is(RecorderModel::Phase::Kind::idle))
            co_return;
        QFuture<void> taking = m_model.sources().refreshWindowThumbnails().future();
        // Waiting here keeps one loop from asking for a second set of thumbnails before the first
        // has come.
        co_await awaitFuture(this, std::move(taking));
    }
}

void RecorderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Made larger, the preview is taken again at its new size.
    const QImage& preview = m_model.sources().preview();
    // The flag is null until a loop has first run. A preview 800 wide is taken again when the pane
    // needs 1000, but kept when it needs 600, since shrinking loses nothing.
    if (m_previewChanged && !preview.isNull() && preview.width() < previewWidth()) {
        *m_previewChanged = true;
        wakePreview();
    }
}

void RecorderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The lists follow the monitors and the windows while the page shows;
    // the server tells Qt of some changes only, so the capture engine
    // watches them too.
    if (!m_sourcesWatch) {
        QPointer<RecorderView> self(this);
        // Kept until hideEvent drops it; a further show event while it exists adds no second
        // watch. The callback checks the pointer because it may be called after the view is gone.
        m_sourcesWatch = m_model.environment().capture->watchSources([self] {
            if (self)
                self->restartRefresh();
        });
    }
    // Both calls do nothing useful on a hidden page, so changes of mode or source made meanwhile
    // are caught up with here.
    restartRefresh();
    restartPreviewLoop();
}

void RecorderView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The keyed tasks end with the page.
    ++m_refreshGeneration;
    // Dropped so that changes no longer reach a hidden page; the next showEvent sets up a new
    // watch.
    m_sourcesWatch.reset();
    // With the page hidden this starts nothing: it drops the picture watch, raises the generation
    // and wakes the waiting loop so that it ends.
    restartPreviewLoop();
}

void RecorderView::syncMode()
{
    const RecorderModel::Mode mode = m_model.choices().mode();
    // Checking a button that is already checked emits nothing, so this is harmless when the button
    // itself brought the change.
    if (QAbstractButton* button = m_modes->button(int(mode)))
        button->setChecked(true);
    // Tab stops at the chosen mode only, as in a group of radio buttons;
    // the arrows go on to the others.
    for (QAbstractButton* button : m_modes->buttons())
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    m_sourceArea->setCurrentWidget(mode == RecorderModel::Mode::window ? static_cast<QWidget*>(m_grid) : m_pane);
}

// Works out name, detail and link for the mode first and only then writes them to the widgets, so
// a mode that leaves one empty also clears what the last mode had put there.
void RecorderView::syncSourceLine()
{
    QString name, detail;
    bool picker = false;
    // Set where the detail is a hint in place of a source; the name and the dot then stay hidden.
    bool secondaryOnly = false;
    QString link; // the line's link button
    switch (m_model.choices().mode()) {
    case RecorderModel::Mode::display:
        for (const DisplayInfo& display : m_model.sources().displays()) {
            if (m_model.sources().displayID() == display.id) {
                const QSizeF pixels = display.pixelSize();
                name = display.name;
                // The system dialog's choice has no size until the desktop shares it.
                if (!pixels.isEmpty())
                    detail = QStringLiteral("%1 × %2").arg(wholeText(qint64(pixels.width())), wholeText(qint64(pixels.height())));
            }
        }
        // With a single display there is nothing to pick.
        picker = m_model.sources().displays().size() >= 2;
        // The desktop records the display it kept without asking.
        if (m_model.sources().displayKept())
            link = tr("Choose Another…");
        break;
    case RecorderModel::Mode::window:
        for (const WindowInfo& window : m_model.sources().windows()) {
            if (m_model.sources().windowID() == window.id) {
                name = window.appName;
                detail = window.title;
            }
            // The system dialog's choice is named by itself.
            if (m_model.choosesInSystemDialog() && !detail.isEmpty())
                name = std::exchange(detail, QString());
        }
        // Reached when no listed window is chosen, or when the chosen one has neither an
        // application name nor a title.
        if (name.isEmpty() && detail.isEmpty()) {
            detail = m_model.sources().sharesWindows() ? tr("Choose a window to record")
                                                       : tr("This desktop shares whole displays only");
            secondaryOnly = true;
        }
        break;
    case RecorderModel::Mode::area:
        if (const auto& area = m_model.sources().area()) {
            name = tr("Area");
            detail = AreaSelectionView::sizeText(area->rect);
            link = tr("Change…");
        } else {
            detail = tr("Select the part of the screen to record");
            secondaryOnly = true;
            link = tr("Select Area");
        }
        break;
    }
    m_lineName->setText(name);
    m_lineName->setVisible(!secondaryOnly && !(name.isEmpty() && detail.isEmpty()));
    // Asks whether the name would show once the page does. A plain isVisible is false until then,
    // and the constructor already calls this function, so the dot would stay hidden.
    m_lineDot->setVisible(m_lineName->isVisibleTo(this) && !detail.isEmpty());
    // One line: a long title is cut at its end.
    m_lineDetail->setText(m_lineDetail->fontMetrics().elidedText(detail, Qt::ElideRight, 520));
    // The tooltip has the whole text, also where the label shows it cut.
    m_lineDetail->setToolTip(detail);
    m_lineDetail->setVisible(!detail.isEmpty());

    {
        // Clearing and refilling the list moves its current index; the blocker keeps these steps
        // from being reported as changes. It ends with this block.
        const QSignalBlocker blocker(m_displayPicker);
        m_displayPicker->clear();
        for (const DisplayInfo& display : m_model.sources().displays())
            m_displayPicker->addItem(display.name, display.id);
        // An index of -1 selects nothing. It is used when no display is chosen, and findData
        // returns it as well when the chosen one is not listed.
        m_displayPicker->setCurrentIndex(
            m_model.sources().displayID() ? m_displayPicker->findData(*m_model.sources().displayID()) : -1);
    }
    m_displayPicker->setVisible(picker);
    m_lineButton->setText(link);
    m_lineButton->setVisible(!link.isEmpty());
}

// Joins the visible parts as they stand in the widgets, so a long detail comes back cut and the
// display picker is left out.
QString RecorderView::sourceLineText() const
{
    QStringList parts;
    if (m_lineName->isVisibleTo(this))
        parts << m_lineName->text();
    if (m_lineDot->isVisibleTo(this))
        parts << m_lineDot->text();
    if (m_lineDetail->isVisibleTo(this))
        parts << m_lineDetail->text();
    if (m_lineButton->isVisibleTo(this))
        parts << m_lineButton->text();
    return parts.join(QLatin1Char(' '));
}

void RecorderView::syncPhase()
{
    // The page's own controls rest while the recording is saved; the toolbar does not.
    m_stack->setEnabled(!m_model.phase().is(RecorderModel::Phase::Kind::stopping));
    // What to record is chosen for the next recording, not for the one
    // that starts or runs: those choices rest until it is over.
    const bool choosing = m_model.phase().is(RecorderModel::Phase::Kind::idle) && !m_model.isBusy();
    // Disabling these is needed beside the stack's own state, which is off only while stopping:
    // during a countdown or a recording the stack stays enabled so that the record control can be
    // used.
    for (QAbstractButton* button : m_modes->buttons())
        button->setEnabled(choosing);
    m_lineButton->setEnabled(choosing);
    m_displayPicker->setEnabled(choosing);
}

// An absent message hides the line, while an empty one would still show it. The offer to record
// without sound is read again only here, so it follows the error message's signal.
void RecorderView::syncError()
{
    const auto& message = m_model.errorMessage();
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    m_withoutSound->setVisible(m_model.offersRecordingWithoutSound());
}

} // namespace orlentis
