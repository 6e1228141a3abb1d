// The inspector's Pointer panel: shows or hides the recorded pointer, sets
// its size and smoothing, fades it out while it rests, and picks the click
// effect. Each change is one undo step of the edit.
#pragma once

#include "inspector/InspectorForm.h"

namespace orlentis {

class CommitSlider;
class InspectorSegments;

class PointerPanel : public InspectorForm {
    Q_OBJECT

public:
    explicit PointerPanel(EditorModel& model, QWidget* parent = nullptr);

    QCheckBox* showToggle() const { return m_show; }
    CommitSlider* sizeSlider() const { return m_size; }
    CommitSlider* smoothingSlider() const { return m_smoothing; }
    QCheckBox* hideWhenIdleToggle() const { return m_hideWhenIdle; }
    InspectorSegments* effectSegments() const { return m_effect; }

    // What the panel says of the recording's pointer: recorded apart from
    // the picture (its moves are in the bundle), drawn into the picture by
    // the desktop, or not recorded at all.
    static QString note(bool recordedSeparately, bool showsPointer);

private:
    void refresh();
    void change(const std::function<void(EditModel::PointerStyle&)>& change, const QString& actionName);

    QCheckBox* m_show;
    CommitSlider* m_size;
    CommitSlider* m_smoothing;
    QCheckBox* m_hideWhenIdle;
    InspectorSegments* m_effect;
};

} // namespace orlentis
