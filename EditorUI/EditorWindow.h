// One editor window: a bundle's editor container under the bundle's name,
// with the window's own undo history behind its Undo and Redo commands.
#pragma once

#include "EditorUI/EditorServices.h"

#include <QMainWindow>
#include <QString>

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

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QUndoStack* m_undoStack;
    EditorContainer* m_container;
};

} // namespace orlentis
