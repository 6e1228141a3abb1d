// An editor window (see EditorWindow.h).
#include "EditorWindow.h"

#include "EditorContainer.h"

#include "EditorUI/EditorModel.h"
#include "OrlentisUI/ScreenArea.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUndoStack>

namespace orlentis {

const QString EditorWindow::geometryKey = QStringLiteral("RecordingEditor");

EditorWindow::EditorWindow(const QString& bundlePath, EditorServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_undoStack(new QUndoStack(this))
{
    setWindowTitle(QFileInfo(bundlePath).completeBaseName());
    setWindowFilePath(bundlePath);
    // Smaller on a small screen, where it must still fit: the editor's
    // columns scroll.
    setMinimumSize(QSize(900, 600).boundedTo(contentArea(this)));

    QAction* undo = m_undoStack->createUndoAction(this, tr("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_undoStack->createRedoAction(this, tr("Redo"));
    // Ctrl+Shift+Z, as its button says, whatever else the desktop's Redo is.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)))
        redoKeys.prepend(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redo->setShortcuts(redoKeys);
    addAction(undo);
    addAction(redo);
    // Ctrl+W closes the window as its close button does (asking first when
    // changes could not be saved).
    auto* closeWindow = new QAction(tr("Close"), this);
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);

    m_container = new EditorContainer(bundlePath, m_undoStack, std::move(services), this);
    setCentralWidget(m_container);
}

EditorWindow::~EditorWindow()
{
    // The container (and with it the model) ends before the undo history.
    delete takeCentralWidget();
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // Closing would drop the only copy of changes whose save failed: the
    // user chooses first, and the window stays until then.
    const EditorModel* model = m_container->model();
    if (model && model->commands().unsavedBecause() && !m_discardUnsaved) {
        event->ignore();
        askAboutUnsavedChanges();
        return;
    }
    QSettings().setValue(geometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closing();
}

QMessageBox* EditorWindow::unsavedPrompt() const
{
    return m_unsavedPrompt;
}

std::optional<FileError> EditorWindow::closeWithoutAsking()
{
    EditorModel* model = m_container->model();
    std::optional<FileError> lost;
    if (model && model->commands().unsavedBecause() && !model->commands().saveAgain())
        lost = model->commands().unsavedBecause();
    m_discardUnsaved = true;
    close();
    return lost;
}

void EditorWindow::askAboutUnsavedChanges()
{
    EditorModel* model = m_container->model();
    if (!m_unsavedPrompt) {
        m_unsavedPrompt = new QMessageBox(QMessageBox::Warning, tr("Unsaved Changes"), QString(), QMessageBox::NoButton, this);
        m_unsavedPrompt->setWindowModality(Qt::WindowModal);
        QPushButton* retry = m_unsavedPrompt->addButton(tr("Try Again"), QMessageBox::AcceptRole);
        QPushButton* discard = m_unsavedPrompt->addButton(tr("Close Without Saving"), QMessageBox::DestructiveRole);
        QPushButton* cancel = m_unsavedPrompt->addButton(QMessageBox::Cancel);
        m_unsavedPrompt->setDefaultButton(retry);
        m_unsavedPrompt->setEscapeButton(cancel);
        connect(retry, &QPushButton::clicked, this, [this] {
            EditorModel* current = m_container->model();
            if (current && !current->commands().saveAgain()) {
                // Asked again, with what the system says now.
                QTimer::singleShot(0, this, &EditorWindow::askAboutUnsavedChanges);
                return;
            }
            QTimer::singleShot(0, this, &QWidget::close);
        });
        connect(discard, &QPushButton::clicked, this, [this] {
            m_discardUnsaved = true;
            QTimer::singleShot(0, this, &QWidget::close);
        });
    }
    m_unsavedPrompt->setText(tr("The last changes to \u201C%1\u201D couldn\u2019t be saved.").arg(model->bundleName()));
    // Why, in the words every tool uses when there are such words, else in
    // the system's; the system's are always a click away.
    const std::optional<FileError>& failure = model->commands().unsavedBecause();
    const QString reason = failure ? writeFailureReason(failure->errorNumber()) : QString();
    const QString details = failure ? failure->details() : QString();
    m_unsavedPrompt->setInformativeText(tr("%1\n\nIf you close the window without saving, these changes are lost.")
                                            .arg(reason.isEmpty() ? details : reason));
    m_unsavedPrompt->setDetailedText(details);
    m_unsavedPrompt->open();
}

} // namespace orlentis
