/*
 * Builds the controls that drive the editor model and places their three groups by hand. A click
 * or a key runs an operation of the model; the model's signals then run refresh, which reads the
 * state again and sets texts, icons and enabled states. New texts can change a group's width, so
 * refresh goes on to arrange, which also runs on every resize. Each group has a layout for its own
 * controls, the bar itself has none. wideWidth is the one threshold between one row and two lines,
 * for arrange and heightForWidth alike.
 */
#include "views/TransportBar.h"

#include "OrlentisUI/Symbols.h"
#include "EditorUI/EditorJobs.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/views/TimeText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>
#include <QUndoStack>

namespace orlentis {
namespace {

constexpr int groupGap = 16; // between groups and around the spacers
constexpr int spacerMinimum = 16;
constexpr int lineGap = 12; // between the two lines when stacked

// Gives the group the layout that addButton later fetches and casts, so it must run before the
// first addButton for that group. The group owns the layout.
QHBoxLayout* row(QWidget* group, int spacing)
{
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

const QList<double>& TransportBar::speedChoices()
{
    static const QList<double> choices = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};
    return choices;
}

double TransportBar::zoomedOut(double zoom)
{
    return std::max(zoom / 1.5, 1.0);
}

double TransportBar::zoomedIn(double zoom)
{
    return zoom * 1.5;
}

TransportBar::TransportBar(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_zoomGroup(new QWidget(this))
    , m_transportGroup(new QWidget(this))
    , m_toolGroup(new QWidget(this))
{
    QFont digits = font();
    digits.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);

    row(m_zoomGroup, 12);
    QToolButton* zoomOut = addButton(m_zoomGroup, QStringLiteral("minus.magnifyingglass"));
    zoomOut->setToolTip(QStringLiteral("Zoom Out Timeline (Ctrl+\u2212)"));
    connect(zoomOut, &QToolButton::clicked, this, [this] {
        const double zoom = zoomedOut(m_model.timelineZoom());
        if (zoom != m_model.timelineZoom())
            m_model.setTimelineZoom(zoom);
    });
    QToolButton* zoomIn = addButton(m_zoomGroup, QStringLiteral("plus.magnifyingglass"));
    zoomIn->setToolTip(QStringLiteral("Zoom In Timeline (Ctrl+=)"));
    connect(zoomIn, &QToolButton::clicked, this, [this] { m_model.setTimelineZoom(zoomedIn(m_model.timelineZoom())); });
    QToolButton* fit = addButton(m_zoomGroup, QStringLiteral("arrow.left.and.right"));
    fit->setToolTip(QStringLiteral("Fit Timeline (Ctrl+0)"));
    connect(fit, &QToolButton::clicked, this, [this] { m_model.setTimelineZoom(1); });

    QHBoxLayout* transport = row(m_transportGroup, 14);
    m_currentTime = new QLabel(m_transportGroup);
    // A fixed width keeps the buttons beside the label from shifting as the time's digits change,
    // and keeps the group's size hint steady during playback.
    m_currentTime->setFixedWidth(64);
    m_currentTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    transport->addWidget(m_currentTime);
    QToolButton* start = addButton(m_transportGroup, QStringLiteral("backward.end.fill"));
    start->setToolTip(QStringLiteral("Go to Start"));
    connect(start, &QToolButton::clicked, this, [this] { m_model.seek(0); });
    QToolButton* play = addButton(m_transportGroup, QStringLiteral("play.fill"));
    play->setIconSize(QSize(22, 22));
    play->setFixedWidth(28);
    connect(play, &QToolButton::clicked, this, [this] { m_model.togglePlay(); });
    QToolButton* end = addButton(m_transportGroup, QStringLiteral("forward.end.fill"));
    end->setToolTip(QStringLiteral("Go to End"));
    connect(end, &QToolButton::clicked, this, [this] { m_model.seek(m_model.edit().outputDuration()); });
    m_total = new QLabel(m_transportGroup);
    m_total->setFixedWidth(64);
    m_total->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_total->setForegroundRole(QPalette::PlaceholderText);
    transport->addWidget(m_total);

    QHBoxLayout* tools = row(m_toolGroup, 14);
    // Made without addButton, as it carries text and a menu; it is therefore not in m_buttons and
    // button() cannot find it. speedButton() returns it instead.
    m_speed = new QToolButton(m_toolGroup);
    m_speed->setIcon(symbolIcon(QStringLiteral("gauge.with.dots.needle.67percent")));
    m_speed->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_speed->setAutoRaise(true);
    m_speed->setPopupMode(QToolButton::InstantPopup);
    m_speedMenu = new QMenu(m_speed);
    m_speed->setMenu(m_speedMenu);
    // Filled here and again each time it opens, for the selection of then.
    connect(m_speedMenu, &QMenu::aboutToShow, this, &TransportBar::rebuildSpeedMenu);
    rebuildSpeedMenu();
    tools->addWidget(m_speed);
    QToolButton* addZoom = addButton(m_toolGroup, QStringLiteral("plus.viewfinder"));
    addZoom->setToolTip(QStringLiteral("Add Zoom at Playhead (Z)"));
    connect(addZoom, &QToolButton::clicked, this, [this] { m_model.commands().addZoom(m_model.currentTime()); });
    QToolButton* split = addButton(m_toolGroup, QStringLiteral("scissors"));
    split->setToolTip(QStringLiteral("Split at Playhead (S)"));
    connect(split, &QToolButton::clicked, this, [this] { m_model.commands().splitAtPlayhead(); });
    QToolButton* remove = addButton(m_toolGroup, QStringLiteral("trash"));
    connect(remove, &QToolButton::clicked, this, [this] { m_model.commands().deleteSelection(); });
    auto* divider = new QFrame(m_toolGroup);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    tools->addWidget(divider);
    QToolButton* undo = addButton(m_toolGroup, QStringLiteral("arrow.uturn.backward"));
    connect(undo, &QToolButton::clicked, this, [this] {
        if (QUndoStack* stack = m_model.undoStack())
            stack->undo();
        m_model.bumpUndoVersion();
    });
    QToolButton* redo = addButton(m_toolGroup, QStringLiteral("arrow.uturn.forward"));
    connect(redo, &QToolButton::clicked, this, [this] {
        if (QUndoStack* stack = m_model.undoStack())
            stack->redo();
        m_model.bumpUndoVersion();
    });

    // The editor window's keyboard commands, wherever its focus is. Text
    // fields take their own keys first; Space is not among them: it presses
    // the focused control, and plays where the preview or the timeline has
    // the focus.
    const QList<std::pair<QList<QKeySequence>, QToolButton*>> keys = {
        {{QKeySequence(Qt::CTRL | Qt::Key_Minus)}, zoomOut},
        {{QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}, zoomIn},
        {{QKeySequence(Qt::CTRL | Qt::Key_0)}, fit},
        {{QKeySequence(Qt::Key_Z)}, addZoom},
        {{QKeySequence(Qt::Key_S)}, split},
        {{QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)}, remove},
    };
    // Keys click the button instead of calling the model, so each action has one handler and a key
    // obeys the enabled state that refresh has set: at zoom 1, Ctrl+Minus does nothing because the
    // zoom out button is disabled. The target is also the connection's context, so the lambda
    // cannot run once the button is gone.
    for (const auto& [sequences, target] : keys) {
        for (const QKeySequence& sequence : sequences) {
            auto* shortcut = new QShortcut(sequence, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, target, [target] {
                if (target->isEnabled())
                    target->click();
            });
        }
    }
    // Exports with the settings of the export panel, shown or not; it does
    // nothing while an export runs. The inspector then shows that panel, so
    // that the export's progress and its end are seen.
    auto* exportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    exportKey->setContext(Qt::WindowShortcut);
    connect(exportKey, &QShortcut::activated, this, [this] {
        // exportJob is asked after exportMovie, so a job just started counts and so does one that
        // was already running; with none, the inspector stays on its section.
        m_model.jobs().exportMovie();
        if (m_model.jobs().exportJob())
            m_model.setInspectorSection(EditorInspector::Section::export_);
    });

    // The braced list needs one common type, so a signal fits here only if it has the same
    // signature as the others. One with different parameters needs a connect of its own.
    for (auto signal : {&EditorModel::currentTimeChanged, &EditorModel::isPlayingChanged, &EditorModel::editChanged,
             &EditorModel::selectedSegmentChanged, &EditorModel::selectedZoomChanged, &EditorModel::timelineZoomChanged,
             &EditorModel::undoVersionChanged}) {
        connect(&m_model, signal, this, &TransportBar::refresh);
    }
    // Undo and redo from the window's own commands change what can be undone too.
    if (QUndoStack* stack = m_model.undoStack()) {
        connect(stack, &QUndoStack::canUndoChanged, this, &TransportBar::refresh);
        connect(stack, &QUndoStack::canRedoChanged, this, &TransportBar::refresh);
        connect(stack, &QUndoStack::undoTextChanged, this, &TransportBar::refresh);
        connect(stack, &QUndoStack::redoTextChanged, this, &TransportBar::refresh);
    }
    // refresh comes after the last addButton because it uses the result of button() without a null
    // check. arrange follows because it measures the groups with the texts that refresh has set.
    refresh();
    arrange();
}

// Appends the button to the group's layout, so the order of calls is the order on screen. The
// symbol becomes the object name, the key by which button() finds it, and must therefore be unique
// within the bar.
QToolButton* TransportBar::addButton(QWidget* group, const QString& symbol)
{
    auto* button = new QToolButton(group);
    button->setObjectName(symbol);
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    static_cast<QHBoxLayout*>(group->layout())->addWidget(button);
    m_buttons.append(button);
    return button;
}

QToolButton* TransportBar::button(const QString& symbol) const
{
    for (QToolButton* b : m_buttons) {
        if (b->objectName() == symbol)
            return b;
    }
    return nullptr;
}

// Reads everything anew whichever signal came, so no handler has to know what changed. It runs at
// each change of the playhead time too, so it should stay cheap.
void TransportBar::refresh()
{
    const double zoom = m_model.timelineZoom();
    button(QStringLiteral("minus.magnifyingglass"))->setEnabled(zoom > 1);
    button(QStringLiteral("arrow.left.and.right"))->setEnabled(zoom > 1);
    m_currentTime->setText(timeText(m_model.currentTime()));
    m_total->setText(timeText(m_model.edit().outputDuration()));
    // Found by the name it was given at first: only the icon changes to pause.fill, the object
    // name stays play.fill.
    QToolButton* play = button(QStringLiteral("play.fill"));
    const bool playing = m_model.isPlaying();
    play->setIcon(symbolIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    play->setToolTip(playing ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));

    const std::optional<double> speed = m_model.commands().currentSpeed();
    // Without clips there is no speed to speak of, mixed or not.
    m_speed->setText(speed ? speedText(*speed) : m_model.edit().segments.isEmpty() ? QString()
                                                                                   : QStringLiteral("Mixed"));
    m_speed->setToolTip(m_model.selectedSegment() ? QStringLiteral("Speed of the selected clip")
                                                  : QStringLiteral("Speed of all clips (select a clip to change only that one)"));
    QToolButton* remove = button(QStringLiteral("trash"));
    remove->setEnabled(m_model.commands().canDelete());
    remove->setToolTip(m_model.selectedZoom() ? QStringLiteral("Delete Selected Zoom (\u232B)")
                                              : QStringLiteral("Delete Selected Clip (\u232B)"));
    // "Undo Split (Ctrl+Z)": the step each button would take back or again.
    QUndoStack* stack = m_model.undoStack();
    const auto named = [](const QString& command, const QString& step, const QString& keys) {
        return (step.isEmpty() ? command : command + QLatin1Char(' ') + step) + QStringLiteral(" (") + keys + QLatin1Char(')');
    };
    QToolButton* undo = button(QStringLiteral("arrow.uturn.backward"));
    undo->setEnabled(stack && stack->canUndo());
    undo->setToolTip(named(QStringLiteral("Undo"), stack && stack->canUndo() ? stack->undoText() : QString(),
        QStringLiteral("Ctrl+Z")));
    QToolButton* redo = button(QStringLiteral("arrow.uturn.forward"));
    redo->setEnabled(stack && stack->canRedo());
    redo->setToolTip(named(QStringLiteral("Redo"), stack && stack->canRedo() ? stack->redoText() : QString(),
        QStringLiteral("Ctrl+Shift+Z")));
    // The texts may have changed the groups' widths.
    if (width() > 0)
        arrange();
}

void TransportBar::rebuildSpeedMenu()
{
    // Clearing deletes the old actions that the menu owns and their connections with them, so
    // repeated openings do not pile up entries.
    m_speedMenu->clear();
    auto addChoices = [this](QMenu* menu, bool allClips) {
        for (double factor : speedChoices()) {
            connect(menu->addAction(speedText(factor)), &QAction::triggered, this,
                [this, factor, allClips] { m_model.commands().setSpeed(factor, allClips); });
        }
    };
    // Without a selected clip the menu is the plain list of nine speeds, sent with allClips false.
    // With one, the same nine come again under All Clips with allClips true.
    addChoices(m_speedMenu, false);
    if (m_model.selectedSegment()) {
        m_speedMenu->addSeparator();
        addChoices(m_speedMenu->addMenu(QStringLiteral("All Clips")), true);
    }
}

// From left to right: zoom group, gap, spacer, gap, transport, gap, spacer, gap, tools, which
// makes 4 × 16 + 2 × 16 = 96 pixels beyond the groups. Groups of 100, 250 and 300 pixels need 746.
int TransportBar::wideWidth() const
{
    return m_zoomGroup->sizeHint().width() + m_transportGroup->sizeHint().width() + m_toolGroup->sizeHint().width()
        + 4 * groupGap + 2 * spacerMinimum;
}

int TransportBar::stackedWidth() const
{
    return std::max(m_transportGroup->sizeHint().width(),
        m_zoomGroup->sizeHint().width() + m_toolGroup->sizeHint().width() + 2 * groupGap + spacerMinimum);
}

QSize TransportBar::sizeHint() const
{
    const int height = std::max({m_zoomGroup->sizeHint().height(), m_transportGroup->sizeHint().height(),
        m_toolGroup->sizeHint().height()});
    return QSize(wideWidth(), height);
}

QSize TransportBar::minimumSizeHint() const
{
    // stackedWidth is always below wideWidth, so heightForWidth answers here with the two-line
    // height: 28 + 12 + 24 = 64 for a transport 28 high and a second line of 24.
    return QSize(stackedWidth(), heightForWidth(stackedWidth()));
}

int TransportBar::heightForWidth(int width) const
{
    const int line = std::max(m_zoomGroup->sizeHint().height(), m_toolGroup->sizeHint().height());
    // The same threshold as in arrange; if they differed, the bar would get a height for one row
    // while showing two lines, or the reverse.
    if (width >= wideWidth())
        return std::max(line, m_transportGroup->sizeHint().height());
    return m_transportGroup->sizeHint().height() + lineGap + line;
}

void TransportBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void TransportBar::arrange()
{
    const int w = width();
    const QSize zoom = m_zoomGroup->sizeHint();
    const QSize transport = m_transportGroup->sizeHint();
    const QSize tools = m_toolGroup->sizeHint();
    const bool stacked = w < wideWidth();
    // The parent layout is asked to measure the bar again only when the form flips, not on each
    // resize. The groups are still placed at once for the present size.
    if (stacked != m_stacked) {
        m_stacked = stacked;
        updateGeometry();
    }
    if (!stacked) {
        // One row: the transport centred in the room the two spacers share.
        const int h = height();
        // Zero or more here, as w is at least wideWidth. Half goes to each spacer: with groups of
        // 100, 250 and 300 in 800 pixels, free is 54 and the transport starts at 100 + 32 + 16 +
        // 27 = 175, which leaves 75 pixels on both of its sides.
        const int free = w - wideWidth();
        m_zoomGroup->setGeometry(0, (h - zoom.height()) / 2, zoom.width(), zoom.height());
        const int transportLeft = zoom.width() + 2 * groupGap + spacerMinimum + free / 2;
        m_transportGroup->setGeometry(transportLeft, (h - transport.height()) / 2, transport.width(), transport.height());
        m_toolGroup->setGeometry(w - tools.width(), (h - tools.height()) / 2, tools.width(), tools.height());
        return;
    }
    m_transportGroup->setGeometry((w - transport.width()) / 2, 0, transport.width(), transport.height());
    const int top = transport.height() + lineGap;
    const int line = std::max(zoom.height(), tools.height());
    // Both groups are centred on the taller one: with heights 24 and 28 the zoom group sits 2
    // pixels below the line's top and the tools at the top itself.
    m_zoomGroup->setGeometry(0, top + (line - zoom.height()) / 2, zoom.width(), zoom.height());
    m_toolGroup->setGeometry(w - tools.width(), top + (line - tools.height()) / 2, tools.width(), tools.height());
}

} // namespace orlentis
