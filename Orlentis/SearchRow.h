// The search line of the home page and the tray panel: a magnifying glass, a
// borderless text field and a clear button, on a rounded tinted background,
// ringed by the focus ring while the field has the keyboard's focus.
#pragma once

#include <QMargins>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace orlentis {

class SearchRow : public QWidget {
    Q_OBJECT

public:
    struct Look {
        qreal radius = 8;
        // The fill: the base colour (true) or the text colour (false) at this opacity.
        bool baseFill = false;
        double fillOpacity = 0.05;
        double outlineOpacity = 0; // none when 0
        QMargins margins;
        int spacing = 8;
        int glassSize = 14;
    };

    SearchRow(const QString& placeholder, const Look& look, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    // Shown by the owner while the field holds text.
    QToolButton* clearButton() const { return m_clear; }
    // For items after the clear button (a shortcut hint).
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Look m_look;
    QLineEdit* m_field;
    QToolButton* m_clear;
    QHBoxLayout* m_row;
};

} // namespace orlentis
