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

    // A row that is the widget itself (a toggle, a note).
    void addRow(QWidget* row);
    // A labelled row: the label leading, the control trailing. An empty label
    // puts the control at the leading edge.
    void addRow(const QString& label, QWidget* control);

    QLabel* headerLabel() const { return m_header; }
    QLabel* footerLabel() const { return m_footer; }

private:
    QLabel* m_header;
    QLabel* m_footer;
    QFrame* m_box;
    QVBoxLayout* m_rows;
};

} // namespace orlentis
