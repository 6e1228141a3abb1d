/*
 * Offers a tool button whose menu applies, saves and deletes presets and picks the one for new
 * recordings. The library supplies the list, while the host knows the panel's value: it tells
 * which preset matches, applies one and saves the current value. The menu is built anew each time
 * it opens and whenever the library signals a change. Library changes and saves go through run,
 * which shows a PresetError to the user.
 */
#include "EditorUI/presets/PresetMenu.h"

#include "OrlentisUI/Symbols.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

PresetMenu::PresetMenu(PresetLibraryBase& library, Host host, QWidget* parent)
    : QToolButton(parent)
    , m_library(library)
    , m_host(std::move(host))
    , m_menu(new QMenu(this))
{
    setText(QStringLiteral("Presets"));
    setIcon(symbolIcon(QStringLiteral("square.stack")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMenu(m_menu);
    // The checkmarks follow the panel's value, which may have changed since.
    connect(m_menu, &QMenu::aboutToShow, this, &PresetMenu::rebuild);
    connect(&m_library, &PresetLibraryBase::presetsChanged, this, &PresetMenu::rebuild);
    connect(&m_library, &PresetLibraryBase::defaultIDChanged, this, &PresetMenu::rebuild);
    rebuild();
}

// Gives nullopt once the preset has been deleted, in which case choosing its old menu entry does
// nothing.
std::optional<qsizetype> PresetMenu::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_library.count(); ++i) {
        if (m_library.idAt(i) == id)
            return i;
    }
    return std::nullopt;
}

void PresetMenu::rebuild()
{
    m_menu->clear();
    const qsizetype count = m_library.count();
    if (count == 0)
        m_menu->addAction(QStringLiteral("No saved presets yet"))->setEnabled(false);
    for (qsizetype i = 0; i < count; ++i) {
        QAction* action = m_menu->addAction(m_library.nameAt(i));
        action->setCheckable(true);
        // The host is asked by position, which holds here because the list is walked in this same
        // pass; the triggered handler runs later and needs the id.
        action->setChecked(m_host.holdsCurrent(i));
        // By id: the list may have changed between showing and choosing.
        connect(action, &QAction::triggered, this, [this, id = m_library.idAt(i)] {
            if (const auto index = indexOf(id))
                m_host.apply(*index);
        });
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Save Current as Preset\u2026")), &QAction::triggered, this,
        &PresetMenu::beginSaving);
    // An empty library has nothing to delete or to use as default, so both submenus are left out.
    if (count == 0)
        return;

    QMenu* defaults = m_menu->addMenu(QStringLiteral("Use for New Recordings"));
    QAction* none = defaults->addAction(QStringLiteral("None"));
    none->setCheckable(true);
    none->setChecked(!m_library.defaultID());
    // Choosing the entry that is already checked unchecks it, yet the library sends no signal for
    // an unchanged default. The rebuild on the next opening brings the checkmark back.
    connect(none, &QAction::triggered, this, [this] { run([this] { m_library.setDefault(std::nullopt); }); });
    for (qsizetype i = 0; i < count; ++i) {
        const QUuid id = m_library.idAt(i);
        QAction* action = defaults->addAction(m_library.nameAt(i));
        action->setCheckable(true);
        action->setChecked(m_library.defaultID() == id);
        connect(action, &QAction::triggered, this, [this, id] { run([this, id] { m_library.setDefault(id); }); });
    }

    QMenu* remove = m_menu->addMenu(QStringLiteral("Delete"));
    for (qsizetype i = 0; i < count; ++i) {
        const QUuid id = m_library.idAt(i);
        QAction* action = remove->addAction(symbolIcon(QStringLiteral("trash"), QColor(0xd7, 0x2c, 0x2c)),
            m_library.nameAt(i));
        // The id is captured by value, since the handler runs long after this loop has ended.
        connect(action, &QAction::triggered, this, [this, id] { run([this, id] { m_library.deletePreset(id); }); });
    }
}

// Only PresetError is handled here; other exceptions pass through to the caller. After an error
// the change counts as not done, and failed carries the same message as the box.
void PresetMenu::run(const std::function<void()>& change)
{
    try {
        change();
    } catch (const PresetError& error) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Presets"), error.message(),
            QMessageBox::Ok, window());
        box->setInformativeText(error.details());
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open returns at once, so the box must live on the heap and delete itself when closed.
        // The failed signal goes out while it is still showing.
        box->open();
        emit failed(error.message());
    }
}

// Only starts the naming: the dialog opens without blocking, and the saving itself happens in
// finishSaving once the dialog has finished.
void PresetMenu::beginSaving()
{
    m_name.clear();
    m_naming = true;
    // The dialog is built once and reused, so its connections are made a single time and
    // finishSaving runs once per closing.
    if (!m_dialog) {
        m_dialog = new QDialog(window());
        m_dialog->setWindowTitle(QStringLiteral("Save Preset"));
        auto* layout = new QVBoxLayout(m_dialog);
        auto* message = new QLabel(QStringLiteral("Saving with an existing name replaces that preset."), m_dialog);
        message->setWordWrap(true);
        layout->addWidget(message);
        m_nameField = new QLineEdit(m_dialog);
        m_nameField->setPlaceholderText(QStringLiteral("Name"));
        layout->addWidget(m_nameField);
        auto* buttons = new QDialogButtonBox(m_dialog);
        buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole)->setDefault(true);
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        layout->addWidget(buttons);
        // m_name follows the field as it is typed, so finishSaving needs no access to the widget.
        connect(m_nameField, &QLineEdit::textChanged, this, [this](const QString& text) { m_name = text; });
        connect(buttons, &QDialogButtonBox::accepted, m_dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
        // However the dialog closes, naming ends; only Save saves.
        connect(m_dialog, &QDialog::finished, this, [this](int result) { finishSaving(result == QDialog::Accepted); });
    }
    // A reused dialog still holds the name typed last time.
    m_nameField->clear();
    m_nameField->setFocus();
    m_dialog->open();
}

// Naming ends before the save is tried, so m_naming is already false if run reports an error. The
// name goes to the host exactly as typed, even when empty or padded with spaces.
void PresetMenu::finishSaving(bool save)
{
    m_naming = false;
    if (save)
        run([this] { m_host.saveCurrent(m_name); });
}

} // namespace orlentis
