#include "OrlentisUI/FormSection.h"

#include "OrlentisUI/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orlentis {

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent)
    , m_header(new QLabel(header))
    , m_footer(new QLabel(footer))
    , m_headerRow(new QWidget)
    , m_box(new QFrame)
    , m_rows(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    setRelativePointSize(m_header, 13, QFont::DemiBold);
    auto* headerLayout = new QHBoxLayout(m_headerRow);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(m_header, 1);
    // Shown or hidden once inside the section: a widget without a parent
    // that is shown comes up as a window of its own, and takes the focus.
    layout->addWidget(m_headerRow);
    m_headerRow->setVisible(!header.isEmpty());

    m_box->setObjectName("formBox");
    m_box->setAutoFillBackground(true);
    m_box->setFrameShape(QFrame::StyledPanel);
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    m_box->setPalette(palette);
    m_rows->setContentsMargins(12, 6, 12, 6);
    m_rows->setSpacing(0);
    m_box->setLayout(m_rows);
    layout->addWidget(m_box);

    m_footer->setWordWrap(true);
    useSecondaryStyle(m_footer);
    setRelativePointSize(m_footer, 10.5);
    layout->addWidget(m_footer);
    m_footer->setVisible(!footer.isEmpty());
}

void FormSection::setHeaderAccessory(QWidget* accessory)
{
    static_cast<QHBoxLayout*>(m_headerRow->layout())->addWidget(accessory);
    m_headerRow->setVisible(true);
}

void FormSection::setFooter(const QString& footer)
{
    m_footer->setText(footer);
    m_footer->setVisible(!footer.isEmpty());
}

QWidget* FormSection::addRow(QWidget* row)
{
    // The line above a row belongs to it, so a hidden row leaves no double line.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_rows->count() > 0)
        column->addWidget(makeDivider());
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(row);
    column->addLayout(layout);
    m_rows->addWidget(holder);
    return holder;
}

QWidget* FormSection::addRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!label.isEmpty()) {
        // The label names its control: a screen reader says "Microphone",
        // not the control's value ("None").
        auto* text = new QLabel(label);
        text->setBuddy(control);
        if (control->accessibleName().isEmpty())
            control->setAccessibleName(label);
        layout->addWidget(text);
        layout->addStretch(1);
        layout->addWidget(control);
    } else {
        layout->addWidget(control);
        layout->addStretch(1);
    }
    return addRow(row);
}

} // namespace orlentis
