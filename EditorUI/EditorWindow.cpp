// An editor window (see EditorWindow.h).
#include "EditorWindow.h"

#include "EditorContainer.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QSettings>
#include <QUndoStack>

namespace orlentis {

const QString EditorWindow::geometryKey = QStringLiteral("RecordingEditor");

EditorWindow::EditorWindow(const QString& bundlePath, EditorServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_undoStack(new QUndoStack(this))
{
    setWindowTitle(QFileInfo(bundlePath).completeBaseName());
    setWindowFilePath(bundlePath);
    setMinimumSize(900, 600);

    QAction* undo = m_undoStack->createUndoAction(this, tr("Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_undoStack->createRedoAction(this, tr("Redo"));
    redo->setShortcut(QKeySequence::Redo);
    addAction(undo);
    addAction(redo);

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
    QSettings().setValue(geometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closing();
}

} // namespace orlentis
