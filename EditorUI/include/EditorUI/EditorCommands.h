// The one path for changing the edit of an editor model, and the editing
// commands built on it. Every change of the edit goes through commit(),
// which files an undo step on the window's QUndoStack, saves edit.json and
// rebuilds the preview; undoing and redoing take the same path.
#pragma once

#include "EditorKit/EditModel.h"
#include "OrlentisCore/Error.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace orlentis {

class EditorModel;

class EditorCommands : public QObject {
    Q_OBJECT

public:
    // A child of `model`.
    explicit EditorCommands(EditorModel& model);

    // Files an undo step named `actionName` and applies `edit`. Callers commit
    // only an edit that differs from the model's edit().
    void commit(const EditModel& edit, const QString& actionName);
    // Commits `edit` unless it equals the model's edit().
    void commitIfChanged(const EditModel& edit, const QString& actionName);
    // Commits `change` applied to a copy of the model's edit(), when it
    // changes anything: an unchanged edit leaves no undo step, no save and no
    // rebuild.
    void commitChange(const std::function<void(EditModel&)>& change, const QString& actionName);
    // Why the edit on screen is not the one in edit.json: the last save's
    // failure (saveFailure()), none once a save succeeded. Closing the window
    // asks first.
    const std::optional<FileError>& unsavedBecause() const { return m_unsavedBecause; }
    // Writes the edit again; true when it is now saved.
    bool saveAgain();
    // A save of the edit that `cause` made fail, in the user's words: that
    // it couldn't be saved and why, with the cause's words as details.
    static FileError saveFailure(const std::exception& cause);

    void splitAtPlayhead();
    void deleteSelection();
    bool canDelete() const;
    // The selected clip's speed, else the one speed of all clips, else none.
    std::optional<double> currentSpeed() const;
    void setSpeed(double speed, bool allClips);
    void addZoom(double atOutput);
    void selectZoom(const QUuid& id);
    std::optional<ZoomSegment> zoom(const QUuid& id) const;
    void setZoomScale(double scale, const QString& actionName);
    void setZoomFollowsPointer(bool follows, const QString& actionName);
    void setZoomFocus(NormalizedPoint focus, const QString& actionName);
    void setBackground(const Background& background, const QString& actionName);

private:
    class EditCommand;

    void apply(const EditModel& edit);

    EditorModel& m_model;
    std::optional<FileError> m_unsavedBecause;
};

} // namespace orlentis
