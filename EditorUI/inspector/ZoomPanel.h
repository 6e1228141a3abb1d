// The inspector's Zoom panel: adds a zoom at the playhead, lists the edit's
// zooms and selects one, and sets the selected zoom's scale and focus or
// deletes it, all through the model's zoom commands.
#pragma once

#include "inspector/InspectorForm.h"

namespace orlentis {

class CommitSlider;
class InspectorSegments;
class RovingTabStop;

class ZoomPanel : public InspectorForm {
    Q_OBJECT

public:
    explicit ZoomPanel(EditorModel& model, QWidget* parent = nullptr);

    // "00:12.0 · 3.0 s" and "1.8×" of a zoom's row.
    static QString rowText(const EditModel& edit, const ZoomSegment& zoom);

    QPushButton* addButton() const { return m_add; }
    QLabel* hint() const { return m_hint; }
    // One per zoom, in the edit's order; clicking one selects its zoom, as
    // do Space and Return on it. The rows are one Tab stop, the arrows
    // moving between them.
    QList<QWidget*> rows() const;
    FormSection* selectedSection() const { return m_selected; }
    CommitSlider* scaleSlider() const { return m_scale; }
    InspectorSegments* focusSegments() const { return m_focus; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    void refresh();
    void rebuildRows();

    QPushButton* m_add;
    QLabel* m_hint;
    QWidget* m_rowsHolder;
    QList<QWidget*> m_rows;
    QList<QUuid> m_rowZooms;
    RovingTabStop* m_rowKeys;
    FormSection* m_selected;
    CommitSlider* m_scale;
    InspectorSegments* m_focus;
    QPushButton* m_delete;
};

} // namespace orlentis
