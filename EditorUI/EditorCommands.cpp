// The one path for changing the edit (commit, undo and redo, apply with its
// save and rebuild) and the editing commands built on it.
#include "EditorUI/EditorCommands.h"

#include "EditorUI/EditorModel.h"
#include "OrlentisCore/Error.h"

#include <QPointer>
#include <QSet>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

namespace orlentis {

// One undo step: the edit before and after a commit and the action's name.
// QUndoStack cannot take a new step while it undoes, so both directions are
// one command whose redo and undo each go through apply(): saving, selection
// clean-up, rebuild and seek happen on undo and redo as on the commit itself.
class EditorCommands::EditCommand : public QUndoCommand {
public:
    // Holds both edits whole, so undo and redo put back a complete state and need no inverse for
    // the single commands.
    EditCommand(EditorCommands* commands, EditModel before, EditModel after, const QString& name)
        : QUndoCommand(name)
        , m_commands(commands)
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    void redo() override { run(m_after); }
    void undo() override { run(m_before); }

private:
    void run(const EditModel& edit)
    {
        // The undo stack may outlive the editor whose steps it holds; such a step then does
        // nothing.
        if (!m_commands)
            return;
        m_commands->apply(edit);
        m_commands->m_model.bumpUndoVersion();
    }

    QPointer<EditorCommands> m_commands;
    const EditModel m_before;
    const EditModel m_after;
};

EditorCommands::EditorCommands(EditorModel& model)
    : QObject(&model)
    , m_model(model)
{
}

// Refuses a read-only model before anything is changed or put on the stack.
void EditorCommands::commit(const EditModel& edit, const QString& actionName)
{
    if (m_model.refusedAsReadOnly())
        return;
    if (QUndoStack* stack = m_model.undoStack()) {
        // The edit before the change is copied while the command is built. It has to be, since
        // redo() then replaces the model's edit.
        stack->push(new EditCommand(this, m_model.edit(), edit, actionName)); // runs redo() at once
    } else {
        apply(edit);
        m_model.bumpUndoVersion();
    }
}

// Keeps changes without effect from leaving empty undo steps and from saving and rebuilding for
// nothing.
void EditorCommands::commitIfChanged(const EditModel& edit, const QString& actionName)
{
    if (edit != m_model.edit())
        commit(edit, actionName);
}

void EditorCommands::commitChange(const std::function<void(EditModel&)>& change, const QString& actionName)
{
    // The change works on a copy, so the model's edit is replaced only through apply().
    EditModel edit = m_model.edit();
    change(edit);
    commitIfChanged(edit, actionName);
}

void EditorCommands::apply(const EditModel& edit)
{
    // The playhead is remembered as a moment of the recording and must be read before setEdit():
    // the same output time can mean another moment once clips are cut or change speed.
    const double source = m_model.edit().sourceTime(m_model.currentTime());
    m_model.setEdit(edit);
    const EditModel& now = m_model.edit();
    // Selections of clips and zooms that are gone go with them.
    if (const auto segment = m_model.selectedSegment(); segment && (*segment < 0 || *segment >= now.segments.size()))
        m_model.setSelectedSegment(std::nullopt);
    // A zoom is selected by its id, so it stays selected when its index changes. A clip is
    // selected by index, for which only the range can be checked.
    if (const auto zoom = m_model.selectedZoom(); zoom && !now.zoomIndex(*zoom))
        m_model.setSelectedZoom(std::nullopt);
    // A failed save does not take the edit back. saveAgain() has just stored the reason, so it is
    // there to be shown.
    if (!saveAgain())
        m_model.alerts().showFailure(*m_unsavedBecause);
    // If the remembered moment is no longer in the edit, the playhead keeps its output time,
    // limited to the new length: at 12 in an edit now 10 long it goes to 10.
    const double target = now.outputTime(source).value_or(std::min(now.outputDuration(), m_model.currentTime()));
    QPointer<EditorModel> model(&m_model);
    // The callback may run after the model is gone, hence the guarded pointer. A rebuild overtaken
    // by a newer one does not move the playhead.
    m_model.rebuild([model, target](bool newest) {
        if (model && newest)
            model->seek(target);
    });
}

// Writes the model's current edit, so it can be repeated without a new commit. The reason for a
// failure is kept until a save succeeds.
bool EditorCommands::saveAgain()
{
    try {
        m_model.services().saveEdit(m_model.edit(), m_model.bundlePath());
        m_unsavedBecause.reset();
        return true;
    } catch (const std::exception& error) {
        m_unsavedBecause = saveFailure(error);
        return false;
    }
}

FileError EditorCommands::saveFailure(const std::exception& cause)
{
    return writeFailure(tr("Couldn't save the edit."), cause);
}

void EditorCommands::splitAtPlayhead()
{
    const double at = m_model.currentTime();
    EditModel copy = m_model.edit();
    if (copy.split(at))
        commit(copy, tr("Split"));
    // Looked up in the edit as it is after the commit. This also runs when nothing could be split,
    // and then simply selects the clip at the playhead.
    m_model.setSelectedSegment(m_model.edit().segmentIndex(at));
}

// A selected zoom goes before a selected clip, so one call deletes one of them.
void EditorCommands::deleteSelection()
{
    if (const auto zoom = m_model.selectedZoom()) {
        EditModel copy = m_model.edit();
        copy.removeZoom(*zoom);
        commitIfChanged(copy, tr("Delete Zoom"));
        m_model.setSelectedZoom(std::nullopt);
    } else if (const auto segment = m_model.selectedSegment()) {
        EditModel copy = m_model.edit();
        if (copy.removeSegment(*segment))
            commit(copy, tr("Delete Clip"));
        // Cleared by hand because apply() only drops an index out of range. After deleting clip 1
        // of three, index 1 is still valid but means the clip that followed.
        m_model.setSelectedSegment(std::nullopt);
    }
}

bool EditorCommands::canDelete() const
{
    // The last remaining clip can't be deleted, but a selected zoom can.
    return m_model.selectedZoom() || (m_model.selectedSegment() && m_model.edit().segments.size() > 1);
}

std::optional<double> EditorCommands::currentSpeed() const
{
    const EditModel& edit = m_model.edit();
    const auto selected = m_model.selectedSegment();
    if (selected && *selected >= 0 && *selected < edit.segments.size())
        return edit.segments[*selected].speed;
    // Without a valid selection the clips must agree: speeds 1, 1 and 2 leave two entries in the
    // set, so there is no current speed. An edit without clips has none either.
    QSet<double> speeds;
    for (const SourceRange& segment : edit.segments)
        speeds.insert(segment.speed);
    if (speeds.size() == 1)
        return *speeds.begin();
    return std::nullopt;
}

void EditorCommands::setSpeed(double speed, bool allClips)
{
    EditModel copy = m_model.edit();
    const auto selected = m_model.selectedSegment();
    // With no clip selected the speed goes to the whole edit, even if allClips is false. The clips
    // change in one copy and so in one undo step.
    if (allClips || !selected) {
        for (qsizetype i = 0; i < copy.segments.size(); ++i)
            copy.setSpeed(speed, i);
    } else {
        copy.setSpeed(speed, *selected);
    }
    commitIfChanged(copy, tr("Change Speed"));
}

void EditorCommands::addZoom(double atOutput)
{
    EditModel copy = m_model.edit();
    // Zooms are stored in the recording's time, so the output time is converted first.
    const auto id = copy.addZoom(m_model.edit().sourceTime(atOutput), ZoomSegment::defaultLength, ZoomSegment::defaultScale);
    commitIfChanged(copy, tr("Add Zoom"));
    // Selected after the commit, because selectZoom() looks the zoom up in the model's edit to
    // find where to seek.
    if (id)
        selectZoom(*id);
}

void EditorCommands::selectZoom(const QUuid& id)
{
    m_model.setSelectedZoom(id);
    m_model.setInspectorSection(EditorInspector::Section::zoom);
    if (const auto zoom = this->zoom(id)) {
        // Where the zoom has eased in, or its middle when it is shorter.
        const double source = std::min((zoom->start + zoom->end) * 0.5, zoom->start + 0.6);
        m_model.seek(m_model.edit().outputTimeOrNext(source));
    }
}

std::optional<ZoomSegment> EditorCommands::zoom(const QUuid& id) const
{
    const EditModel& edit = m_model.edit();
    if (const auto index = edit.zoomIndex(id))
        return edit.zooms[*index];
    return std::nullopt;
}

void EditorCommands::setZoomScale(double scale, const QString& actionName)
{
    const auto selected = m_model.selectedZoom();
    if (!selected)
        return;
    EditModel copy = m_model.edit();
    // If the selected zoom is no longer in the edit, the copy stays unchanged and nothing is
    // committed. The other zoom setters work the same way.
    if (const auto index = copy.zoomIndex(*selected))
        copy.zooms[*index].scale = scale;
    commitIfChanged(copy, actionName);
}

void EditorCommands::setZoomFollowsPointer(bool follows, const QString& actionName)
{
    const auto selected = m_model.selectedZoom();
    if (!selected)
        return;
    EditModel copy = m_model.edit();
    if (const auto index = copy.zoomIndex(*selected)) {
        ZoomSegment::Focus& focus = copy.zooms[*index].focus;
        // Turning following off centres the focus only if the zoom was following; a point chosen
        // before is kept.
        if (follows)
            focus = ZoomSegment::Focus::followPointer();
        else if (focus.kind == ZoomSegment::Focus::Kind::followPointer)
            focus = ZoomSegment::Focus::at(NormalizedPoint {0.5, 0.5});
    }
    commitIfChanged(copy, actionName);
}

void EditorCommands::setZoomFocus(NormalizedPoint focus, const QString& actionName)
{
    const auto selected = m_model.selectedZoom();
    if (!selected)
        return;
    EditModel copy = m_model.edit();
    // Choosing a point also ends following the pointer, as the focus is replaced whole.
    if (const auto index = copy.zoomIndex(*selected))
        copy.zooms[*index].focus = ZoomSegment::Focus::at(focus);
    commitIfChanged(copy, actionName);
}

void EditorCommands::setBackground(const Background& background, const QString& actionName)
{
    EditModel copy = m_model.edit();
    // Replaces the background as a whole, so a caller who wants to change one part passes a
    // changed copy of the current one.
    copy.background = background;
    commitIfChanged(copy, actionName);
}

} // namespace orlentis
