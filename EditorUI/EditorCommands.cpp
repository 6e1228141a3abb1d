// The editor model's one path for changing the edit (commit, undo and redo,
// apply with its save and rebuild) and the editing commands built on it.
#include "EditorUI/EditorModel.h"

#include "OrlentisCore/Error.h"

#include <QPointer>
#include <QSet>
#include <QUndoCommand>
#include <QUndoStack>

namespace orlentis {

// One undo step: the edit before and after a commit and the action's name.
// QUndoStack cannot take a new step while it undoes, so both directions are
// one command whose redo and undo each go through apply(): saving, selection
// clean-up, rebuild and seek happen on undo and redo as on the commit itself.
class EditorModel::EditCommand : public QUndoCommand {
public:
    EditCommand(EditorModel* model, EditModel before, EditModel after, const QString& name)
        : QUndoCommand(name)
        , m_model(model)
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    void redo() override { run(m_after); }
    void undo() override { run(m_before); }

private:
    void run(const EditModel& edit)
    {
        if (!m_model)
            return;
        m_model->apply(edit);
        m_model->bumpUndoVersion();
    }

    QPointer<EditorModel> m_model;
    const EditModel m_before;
    const EditModel m_after;
};

void EditorModel::commit(const EditModel& edit, const QString& actionName)
{
    if (refusedAsReadOnly())
        return;
    if (m_undoStack) {
        m_undoStack->push(new EditCommand(this, m_edit, edit, actionName)); // runs redo() at once
    } else {
        apply(edit);
        bumpUndoVersion();
    }
}

void EditorModel::commitIfChanged(const EditModel& edit, const QString& actionName)
{
    if (edit != m_edit)
        commit(edit, actionName);
}

void EditorModel::commitChange(const std::function<void(EditModel&)>& change, const QString& actionName)
{
    EditModel edit = m_edit;
    change(edit);
    commitIfChanged(edit, actionName);
}

void EditorModel::apply(const EditModel& edit)
{
    const double source = m_edit.sourceTime(m_currentTime);
    setEdit(edit);
    if (m_selectedSegment && (*m_selectedSegment < 0 || *m_selectedSegment >= m_edit.segments.size())) {
        m_selectedSegment.reset();
        emit selectedSegmentChanged();
    }
    if (m_selectedZoom && !m_edit.zoomIndex(*m_selectedZoom)) {
        m_selectedZoom.reset();
        emit selectedZoomChanged();
    }
    if (!saveAgain())
        setErrorMessage(tr("Couldn't save the edit: ") + *m_unsavedBecause);
    const double target = m_edit.outputTime(source).value_or(std::min(m_edit.outputDuration(), m_currentTime));
    QPointer<EditorModel> self(this);
    rebuild([self, target](bool newest) {
        if (self && newest)
            self->seek(target);
    });
}

bool EditorModel::saveAgain()
{
    try {
        m_services.saveEdit(m_edit, m_bundlePath);
        m_unsavedBecause.reset();
        return true;
    } catch (const std::exception& error) {
        m_unsavedBecause = localizedDescription(error);
        return false;
    }
}

void EditorModel::splitAtPlayhead()
{
    const double at = m_currentTime;
    EditModel copy = m_edit;
    if (copy.split(at))
        commit(copy, tr("Split"));
    setSelectedSegment(m_edit.segmentIndex(at));
}

void EditorModel::deleteSelection()
{
    if (m_selectedZoom) {
        EditModel copy = m_edit;
        copy.removeZoom(*m_selectedZoom);
        commitIfChanged(copy, tr("Delete Zoom"));
        setSelectedZoom(std::nullopt);
    } else if (m_selectedSegment) {
        EditModel copy = m_edit;
        if (copy.removeSegment(*m_selectedSegment))
            commit(copy, tr("Delete Clip"));
        setSelectedSegment(std::nullopt);
    }
}

bool EditorModel::canDelete() const
{
    return m_selectedZoom || (m_selectedSegment && m_edit.segments.size() > 1);
}

std::optional<double> EditorModel::currentSpeed() const
{
    if (m_selectedSegment && *m_selectedSegment >= 0 && *m_selectedSegment < m_edit.segments.size())
        return m_edit.segments[*m_selectedSegment].speed;
    QSet<double> speeds;
    for (const SourceRange& segment : m_edit.segments)
        speeds.insert(segment.speed);
    if (speeds.size() == 1)
        return *speeds.begin();
    return std::nullopt;
}

void EditorModel::setSpeed(double speed, bool allClips)
{
    EditModel copy = m_edit;
    if (allClips || !m_selectedSegment) {
        for (qsizetype i = 0; i < copy.segments.size(); ++i)
            copy.setSpeed(speed, i);
    } else {
        copy.setSpeed(speed, *m_selectedSegment);
    }
    commitIfChanged(copy, tr("Change Speed"));
}

void EditorModel::addZoom(double atOutput)
{
    EditModel copy = m_edit;
    const auto id = copy.addZoom(m_edit.sourceTime(atOutput), ZoomSegment::defaultLength, ZoomSegment::defaultScale);
    commitIfChanged(copy, tr("Add Zoom"));
    if (id)
        selectZoom(*id);
}

void EditorModel::selectZoom(const QUuid& id)
{
    setSelectedZoom(id);
    setInspectorSection(EditorInspector::Section::zoom);
    if (const auto zoom = this->zoom(id)) {
        // Where the zoom has eased in, or its middle when it is shorter.
        const double source = std::min((zoom->start + zoom->end) * 0.5, zoom->start + 0.6);
        seek(m_edit.outputTimeOrNext(source));
    }
}

std::optional<ZoomSegment> EditorModel::zoom(const QUuid& id) const
{
    if (const auto index = m_edit.zoomIndex(id))
        return m_edit.zooms[*index];
    return std::nullopt;
}

void EditorModel::setZoomScale(double scale, const QString& actionName)
{
    if (!m_selectedZoom)
        return;
    EditModel copy = m_edit;
    if (const auto index = copy.zoomIndex(*m_selectedZoom))
        copy.zooms[*index].scale = scale;
    commitIfChanged(copy, actionName);
}

void EditorModel::setZoomFollowsPointer(bool follows, const QString& actionName)
{
    if (!m_selectedZoom)
        return;
    EditModel copy = m_edit;
    if (const auto index = copy.zoomIndex(*m_selectedZoom)) {
        ZoomSegment::Focus& focus = copy.zooms[*index].focus;
        if (follows)
            focus = ZoomSegment::Focus::followPointer();
        else if (focus.kind == ZoomSegment::Focus::Kind::followPointer)
            focus = ZoomSegment::Focus::at(NormalizedPoint {0.5, 0.5});
    }
    commitIfChanged(copy, actionName);
}

void EditorModel::setZoomFocus(NormalizedPoint focus, const QString& actionName)
{
    if (!m_selectedZoom)
        return;
    EditModel copy = m_edit;
    if (const auto index = copy.zoomIndex(*m_selectedZoom))
        copy.zooms[*index].focus = ZoomSegment::Focus::at(focus);
    commitIfChanged(copy, actionName);
}

void EditorModel::setBackground(const Background& background, const QString& actionName)
{
    EditModel copy = m_edit;
    copy.background = background;
    commitIfChanged(copy, actionName);
}

} // namespace orlentis
