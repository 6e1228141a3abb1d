// The body of an editor window: "Opening…" while the bundle loads, then the
// editor's view of the loaded model, or "Can't open this recording" with the
// reason. It owns the model; going away closes it.
#pragma once

#include "EditorUI/EditorServices.h"

#include <QString>
#include <QWidget>
#include <memory>

class QStackedLayout;
class QUndoStack;
class QLabel;

namespace orlentis {

class EditorModel;

class EditorContainer : public QWidget {
    Q_OBJECT

public:
    // Starts loading at once; there is no retry.
    EditorContainer(QString bundlePath, QUndoStack* undoStack, EditorServices services, QWidget* parent = nullptr);
    ~EditorContainer() override;

    const QString& bundlePath() const { return m_bundlePath; }
    EditorModel* model() const { return m_model.get(); }
    // The failure's description, empty unless loading failed.
    const QString& error() const { return m_error; }

signals:
    // Loading ended, with a model or with an error.
    void loaded();

private:
    void showModel();
    void showError();

    const QString m_bundlePath;
    std::unique_ptr<EditorModel> m_model;
    QString m_error;
    QStackedLayout* m_stack = nullptr;
};

} // namespace orlentis
