// The inspector's form panels' shared frame.
#include "inspector/InspectorForm.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlentis {

// The form is a scroll area filling the widget, with m_column laid out in the scrolled content.
// Subclasses add their sections through addSection().
InspectorForm::InspectorForm(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = makeScrollArea(this);
    // With no horizontal bar to scroll by, rows have to fit the panel's width, so long texts in a
    // panel need to wrap or elide.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(18);
    // This stretch has to stay the column's last item, because addSection() inserts at count() -
    // 1. With two sections present count() is 3, so a third goes in at index 2.
    m_column->addStretch(1);
    scroll->setWidget(content);
}

FormSection* InspectorForm::addSection(const QString& header, const QString& footer)
{
    auto* section = new FormSection(header, footer);
    // Before the closing stretch, so the sections sit at the top.
    m_column->insertWidget(m_column->count() - 1, section);
    return section;
}

QCheckBox* InspectorForm::addToggle(FormSection* section, const QString& title, std::function<void(bool)> switched)
{
    // The title leading and the switch trailing, as a form lays out a toggle.
    auto* toggle = new QCheckBox;
    toggle->setAccessibleName(title);
    // Listens to clicked rather than toggled: setChecked() does not emit clicked, so a panel can
    // write the edit's value into the box without committing it again.
    connect(toggle, &QCheckBox::clicked, this, [switched = std::move(switched)](bool on) { switched(on); });
    section->addRow(title, toggle);
    return toggle;
}

QPushButton* InspectorForm::wideButton(const QString& title, const QString& symbol)
{
    auto* button = new QPushButton(symbolIcon(symbol), title);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

void InspectorForm::addPresetMenuPlace(FormSection* section, QWidget* menu)
{
    section->setHeaderAccessory(menu);
}

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, 0.92, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace orlentis
