// One editor window: a bundle's editor container under the bundle's name,
// with the window's own undo history behind its Undo and Redo commands.
#pragma once

#include "EditorUI/EditorServices.h"
#include "OrlentisCore/Error.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <optional>

class QMessageBox;
class QUndoStack;

namespace orlentis {

class EditorContainer;

class EditorWindow : public QMainWindow {
    Q_OBJECT

public:
    // The name geometry is saved under in the settings.
    static const QString geometryKey; // "RecordingEditor"

    EditorWindow(const QString& bundlePath, EditorServices services, QWidget* parent = nullptr);
    ~EditorWindow() override;

    QUndoStack* undoStack() const { return m_undoStack; }
    EditorContainer* container() const { return m_container; }
    // The question shown when the window is to close while the last changes
    // are not saved (their save failed): "Try Again", "Close Without Saving"
    // or "Cancel". None while it is not shown.
    QMessageBox* unsavedPrompt() const;
    // Closes without asking, for an ending no one can answer: changes whose
    // save failed are saved once more, and the window closes whatever the
    // outcome. Returns why its last changes are lost, when they are.
    std::optional<FileError> closeWithoutAsking();

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askAboutUnsavedChanges();

    QUndoStack* m_undoStack;
    EditorContainer* m_container;
    QPointer<QMessageBox> m_unsavedPrompt;
    bool m_discardUnsaved = false; // the user chose to close without saving
};

} // namespace orlentis
