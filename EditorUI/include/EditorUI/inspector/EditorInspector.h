// The inspector column of the editor window: a narrow bar of section
// buttons and, beside it, the panel of the chosen section. The choice lives
// in the model (other parts of the editor switch it); only the chosen panel
// exists, made afresh whenever the section changes.
#pragma once

#include "EditorUI/EditorModel.h"
#include "EditorUI/InspectorSection.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace orlentis {

namespace EditorInspector {
// The section's title, also its tooltip: "Background", "Zoom", …
QString title(Section section);
// The symbol its button shows.
QString symbol(Section section);
} // namespace EditorInspector

// The inspector column (the editor's "EditorInspector" view).
class InspectorColumn : public QWidget {
    Q_OBJECT

public:
    using Section = EditorInspector::Section;

    explicit InspectorColumn(EditorModel& model, QWidget* parent = nullptr);

    // The panel of a section, made from the model alone.
    static QWidget* makePanel(Section section, EditorModel& model);

    QAbstractButton* sectionButton(Section section) const;
    QWidget* panel() const { return m_panel; }

private:
    void showSection();

    EditorModel& m_model;
    QList<QAbstractButton*> m_buttons;
    QVBoxLayout* m_panelArea;
    QWidget* m_panel = nullptr;
    Section m_shown;
};

} // namespace orlentis
