// The window manager's page content: the shortcuts switch, "Restore Defaults",
// and one row per window action with its apply button, shortcut field and
// reset button; on Wayland, where none of them could act, a notice saying
// why in their place. Everything it shows is state of the manager, and every
// control calls the manager.
#pragma once

#include "WindowsOps/WindowAction.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace orlentis {

class ShortcutField;
class WindowManager;

class WindowManagerView : public QWidget {
    Q_OBJECT

public:
    explicit WindowManagerView(WindowManager& manager, QWidget* parent = nullptr);
    ~WindowManagerView() override;

    WindowManager& manager() const { return m_manager; }
    QCheckBox* shortcutsToggle() const { return m_toggle; }
    // The page's one word on Wayland, where it cannot work; shown there in
    // place of every control (controlsWidget()), which is hidden.
    QLabel* outOfReachNotice() const { return m_outOfReach; }
    QWidget* controlsWidget() const { return m_controls; }
    QPushButton* restoreDefaultsButton() const { return m_restoreDefaults; }
    QToolButton* applyButton(WindowAction action) const { return m_apply.value(action); }
    ShortcutField* shortcutField(WindowAction action) const { return m_fields.value(action); }
    QToolButton* resetButton(WindowAction action) const { return m_reset.value(action); }
    // The headings and action rows of the grid, top to bottom: a heading's
    // title, or an action's title.
    QStringList gridRows() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    WindowManager& m_manager;
    QCheckBox* m_toggle = nullptr;
    QLabel* m_outOfReach = nullptr;
    QWidget* m_controls = nullptr;
    QPushButton* m_restoreDefaults = nullptr;
    QHash<WindowAction, QToolButton*> m_apply;
    QHash<WindowAction, ShortcutField*> m_fields;
    QHash<WindowAction, QToolButton*> m_reset;
    QStringList m_rows;
};

} // namespace orlentis
