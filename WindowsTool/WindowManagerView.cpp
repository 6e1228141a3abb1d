// The window manager's page content; see WindowManagerView.h.
#include "WindowManagerView.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "ShortcutField.h"
#include "WindowsTool/WindowManager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {

// Builds the whole page once in the constructor and afterwards only updates it: controls call the
// manager, the manager's signals lead to refresh(), and refresh() writes the manager's state back
// into the widgets. The hashes keyed by action are filled while the grid is built and read by
// refresh(), so the connections and the first refresh() come last. The manager is held by
// reference and must outlive the view, whose destructor still calls it.
WindowManagerView::WindowManagerView(WindowManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
{
    QWidget* page = makeScrollingColumn(this);
    // The cast is unchecked and relies on makeScrollingColumn() giving its page a QVBoxLayout.
    auto* pageLayout = static_cast<QVBoxLayout*>(page->layout());
    pageLayout->setSpacing(16);

    // On Wayland nothing of this page can act: it says so, in place of
    // controls that would do nothing.
    m_outOfReach = new QLabel(QStringLiteral("On Wayland, applications cannot move or resize the windows of other "
                                             "applications. The Window Manager cannot work in this session: its "
                                             "actions and keyboard shortcuts are off. Log in to an X11 (Xorg) "
                                             "session to use it."),
        page);
    m_outOfReach->setObjectName(QStringLiteral("outOfReach"));
    m_outOfReach->setWordWrap(true);
    m_outOfReach->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 149, 0, 0.15); border-radius: 6px; padding: 8px; }"));
    pageLayout->addWidget(m_outOfReach);

    // One parent for all controls, so refresh() can hide or show them with a single call.
    QWidget* column = m_controls = new QWidget(page);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    pageLayout->addWidget(column);
    pageLayout->addStretch(1);

    auto* top = new QHBoxLayout;
    m_toggle = new QCheckBox(QStringLiteral("Keyboard shortcuts"), column);
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() calls setChecked(), which emits toggled() whenever the state changes. The
        // comparison stops that echo here; without it the manager would store the value and
        // register its hot keys a second time.
        if (on != m_manager.shortcutsEnabled())
            m_manager.setShortcutsEnabled(on);
    });
    top->addWidget(m_toggle, 0, Qt::AlignVCenter);
    top->addStretch(1);
    m_restoreDefaults = new QPushButton(QStringLiteral("Restore Defaults"), column);
    connect(m_restoreDefaults, &QPushButton::clicked, this, [this] { m_manager.resetShortcuts(); });
    top->addWidget(m_restoreDefaults, 0, Qt::AlignVCenter);
    layout->addLayout(top);

    auto* help = new QLabel(QStringLiteral("Shortcuts act on the front window. Click an action to apply it to the app "
                                           "you used before Orlentis. To change a shortcut, click it and press the "
                                           "new keys: Esc cancels, Backspace removes it."),
        column);
    help->setWordWrap(true);
    useSecondaryStyle(help);
    layout->addWidget(help);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const WindowManager::Group& group : WindowManager::groups()) {
        auto* heading = new QLabel(group.title, column);
        useHeadlineFont(heading);
        heading->setContentsMargins(0, 8, 0, 0);
        // A heading takes a row of its own across the three columns: the first one is in row 0,
        // and its first action follows in row 1.
        grid->addWidget(heading, row++, 0, 1, 3, Qt::AlignLeft);
        m_rows.append(group.title);

        for (WindowAction action : group.actions) {
            auto* apply = new QToolButton(column);
            apply->setAutoRaise(true);
            apply->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            apply->setIcon(symbolIcon(WindowActions::symbol(action)));
            apply->setText(WindowActions::title(action));
            apply->setMinimumWidth(180);
            apply->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            apply->setToolTip(QStringLiteral("Apply to the app you used before Orlentis"));
            // The action is captured by value because the loop variable is gone by the time of the
            // click; the target application is read at the click, so it is the last one used by
            // then.
            connect(apply, &QToolButton::clicked, this,
                [this, action] { m_manager.perform(action, m_manager.lastOtherApp()); });
            grid->addWidget(apply, row, 0, Qt::AlignLeft);
            m_apply.insert(action, apply);

            auto* field = new ShortcutField(column);
            // The field does not change its own state here: the manager decides whether the click
            // starts or cancels, and recordingChanged brings the result back through refresh().
            connect(field, &QPushButton::clicked, this, [this, action] { m_manager.toggleRecording(action); });
            grid->addWidget(field, row, 1);
            m_fields.insert(action, field);

            auto* reset = new QToolButton(column);
            reset->setAutoRaise(true);
            reset->setIcon(symbolIcon(QStringLiteral("arrow.counterclockwise")));
            reset->setToolTip(QStringLiteral("Use the default shortcut"));
            // Keeps its cell while hidden, so the columns do not move.
            QSizePolicy policy = reset->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            reset->setSizePolicy(policy);
            connect(reset, &QToolButton::clicked, this, [this, action] { m_manager.resetShortcut(action); });
            grid->addWidget(reset, row, 2);
            m_reset.insert(action, reset);

            m_rows.append(WindowActions::title(action));
            ++row;
        }
    }
    // Column 3 holds no widget and takes the spare width, which keeps the three used columns
    // together on the left.
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    connect(&m_manager, &WindowManager::shortcutsEnabledChanged, this, &WindowManagerView::refresh);
    connect(&m_manager, &WindowManager::settingsChanged, this, &WindowManagerView::refresh);
    connect(&m_manager, &WindowManager::recordingChanged, this, &WindowManagerView::refresh);
    connect(&m_manager, &WindowManager::unavailableChanged, this, &WindowManagerView::refresh);
    connect(&m_manager, &WindowManager::otherWindowsOutOfReachChanged, this, &WindowManagerView::refresh);
    // The signals report only later changes, so the state the manager already has is fetched once
    // here.
    refresh();
}

WindowManagerView::~WindowManagerView()
{
    // Needed besides hideEvent(): once this destructor has finished, a hide during QWidget's own
    // destruction no longer reaches the override. The members still exist at this point, so a
    // recordingChanged sent from here finds them intact.
    m_manager.stopRecording();
}

QStringList WindowManagerView::gridRows() const
{
    return m_rows;
}

void WindowManagerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // No recording outlives the page.
    m_manager.stopRecording();
}

void WindowManagerView::refresh()
{
    const bool outOfReach = m_manager.otherWindowsOutOfReach();
    m_outOfReach->setVisible(outOfReach);
    m_controls->setVisible(!outOfReach);
    const ShortcutSettings& settings = m_manager.settings();
    m_toggle->setChecked(m_manager.shortcutsEnabled());
    m_restoreDefaults->setEnabled(!settings.isAllDefault());
    // Needs a grid row for every action in allCases(): operator[] on a QHash inserts a null
    // pointer for a missing key, and the call would go through it.
    for (WindowAction action : WindowActions::allCases()) {
        // recording() is an optional, and an empty one compares unequal to every action, so no
        // field shows as recording when none is.
        m_fields[action]->setState(settings.combo(action), m_manager.recording() == action,
            m_manager.unavailable().contains(action), m_manager.shortcutsEnabled());
        const bool isDefault = settings.isDefault(action);
        m_reset[action]->setVisible(!isDefault);
        m_reset[action]->setEnabled(!isDefault);
    }
}

} // namespace orlentis
