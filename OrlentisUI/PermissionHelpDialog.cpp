// The dialog "Grant…" opens: the permission centre's explanation of what
// grants a permission here, with a command to copy where one helps.
#include "OrlentisUI/PermissionHelpDialog.h"

#include "OrlentisPlatform/PermissionCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

PermissionHelpDialog::PermissionHelpDialog(Permission permission, QWidget* parent)
    : QDialog(parent)
{
    const PermissionHelp help = PermissionCenter::help(permission);
    setWindowTitle(help.title);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(help.title, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* explanation = new QLabel(help.explanation, this);
    explanation->setObjectName(QStringLiteral("explanation"));
    // Shows the explanation as written; characters that look like markup are not interpreted.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow, tall block, so it gets a least width.
    explanation->setMinimumWidth(380);
    layout->addWidget(explanation);

    // Without a command the whole row, copy button included, is left out.
    if (!help.command.isEmpty()) {
        auto* commandRow = new QHBoxLayout;
        auto* command = new QLineEdit(help.command, this);
        command->setObjectName(QStringLiteral("command"));
        command->setReadOnly(true);
        commandRow->addWidget(command, 1);
        auto* copy = new QPushButton(tr("Copy"), this);
        // Keeps its own copy of the command, since help is local to the constructor and gone when
        // the button is clicked.
        connect(copy, &QPushButton::clicked, this, [text = help.command] { QApplication::clipboard()->setText(text); });
        commandRow->addWidget(copy);
        layout->addLayout(commandRow);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// The first presenter stays: one set earlier, here or elsewhere, is not replaced, so repeated
// calls do nothing.
void PermissionHelpDialog::install()
{
    if (PermissionCenter::hasSettingsPresenter())
        return;
    PermissionCenter::setSettingsPresenter([](Permission permission) {
        auto* dialog = new PermissionHelpDialog(permission, QApplication::activeWindow());
        // open() returns at once and nobody keeps the pointer, so the dialog has to delete itself
        // on closing. It is modal to the window that was active when the presenter was called.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

} // namespace orlentis
