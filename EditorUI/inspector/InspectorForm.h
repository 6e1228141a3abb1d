// What the inspector's form panels share: a scrolling column of grouped
// sections, and the one way a panel changes the edit (a copy changed and
// committed under an action name only when it differs from the current edit).
#pragma once

#include "EditorKit/EditModel.h"
#include "OrlentisUI/FormSection.h"
#include "EditorUI/EditorModel.h"

#include <QWidget>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlentis {

class InspectorForm : public QWidget {
    Q_OBJECT

public:
    explicit InspectorForm(EditorModel& model, QWidget* parent = nullptr);
    EditorModel& model() const { return m_model; }

protected:
    FormSection* addSection(const QString& header, const QString& footer = {});
    // A toggle row reporting only the user's own switches.
    QCheckBox* addToggle(FormSection* section, const QString& title, std::function<void(bool)> switched);
    // A wide button whose label (symbol and text) spans its row.
    QPushButton* wideButton(const QString& title, const QString& symbol);
    // A place for the section's preset menu in its header.
    void addPresetMenuPlace(FormSection* section, QWidget* menu);
    QVBoxLayout* column() const { return m_column; }

private:
    EditorModel& m_model;
    QVBoxLayout* m_column;
};

// Takes rows off the screen now and deletes them once control is back in
// the event loop: a row's own click may be what rebuilt the list.
template <typename Widget>
void discardLater(QList<Widget*>& widgets)
{
    for (Widget* widget : widgets) {
        widget->hide();
        widget->deleteLater();
    }
    widgets.clear();
}

// A caption-sized text in the secondary colour, wrapping.
QLabel* noteLabel(const QString& text, QWidget* parent = nullptr);

} // namespace orlentis
