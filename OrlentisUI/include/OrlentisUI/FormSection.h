// A grouped form section as the settings page shows it (the shell and the
// tools' own settings sections): a header, a rounded
// box of rows separated by thin lines, and a caption footer.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orlentis {

class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& header, const QString& footer = {}, QWidget* parent = nullptr);

    // A row that is the widget itself (a toggle, a note). Returns the row,
    // to show or hide it as a whole.
    QWidget* addRow(QWidget* row);
    // A labelled row: the label leading, the control trailing. An empty label
    // puts the control at the leading edge.
    QWidget* addRow(const QString& label, QWidget* control);

    // A control at the trailing end of the header row (a preset menu).
    void setHeaderAccessory(QWidget* accessory);
    // Replaces the footer; an empty text hides it.
    void setFooter(const QString& footer);

    QLabel* headerLabel() const { return m_header; }
    QLabel* footerLabel() const { return m_footer; }

private:
    QLabel* m_header;
    QLabel* m_footer;
    QWidget* m_headerRow;
    QFrame* m_box;
    QVBoxLayout* m_rows;
};

} // namespace orlentis
