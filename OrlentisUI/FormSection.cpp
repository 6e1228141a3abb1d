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
    , m_box(new QFrame)
    , m_rows(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    setRelativePointSize(m_header, 13, QFont::DemiBold);
    m_header->setVisible(!header.isEmpty());
    layout->addWidget(m_header);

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
    m_footer->setVisible(!footer.isEmpty());
    layout->addWidget(m_footer);
}

void FormSection::addRow(QWidget* row)
{
    if (m_rows->count() > 0) {
        m_rows->addWidget(makeDivider());
    }
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(row);
    m_rows->addWidget(holder);
}

void FormSection::addRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!label.isEmpty()) {
        layout->addWidget(new QLabel(label));
        layout->addStretch(1);
        layout->addWidget(control);
    } else {
        layout->addWidget(control);
        layout->addStretch(1);
    }
    addRow(row);
}

} // namespace orlentis
