// Small pieces every tool page builds with: a scrolling column, dividers,
// dimmed notes, headlines, and one-line labels and links elided in the middle.
#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QScrollArea;

namespace orlentis {

// A frameless scroll view that sizes its widget to fit. It is no Tab stop
// (it would show nothing): the controls inside take the keyboard, and Tab
// scrolls the one it reaches into view.
QScrollArea* makeScrollArea(QWidget* parent = nullptr);
// Fills `page` with a vertical scroll view and returns its column, laid out
// top to bottom (a QVBoxLayout) with 18 points between items.
QWidget* makeScrollingColumn(QWidget* page);
// A thin horizontal line.
QFrame* makeDivider(QWidget* parent = nullptr);
// A note in the secondary (dimmed) style, its font scaled by `scale`.
QLabel* secondaryLabel(const QString& text, double scale, QWidget* parent = nullptr);
// Gives `widget` the secondary (dimmed) text colour.
void useSecondaryStyle(QWidget* widget);
// The headline font: the widget's font, bold.
void useHeadlineFont(QWidget* widget);
// A font size relative to the application font: `points` are given against a
// 13-point base, so the page follows the user's base size; `weight` (a
// QFont::Weight) is set when not negative.
void setRelativePointSize(QWidget* widget, double points, int weight = -1);

// One line of text shortened in the middle to the width it gets, so a long
// file name or path keeps its beginning and its end; the whole text is its tooltip.
class MiddleElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit MiddleElidedLabel(QString text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// A flat button in the link colour whose one line of text is shortened in the
// middle to the width it gets, so a long file name in it never widens the
// column it stands in; text() stays whole and is also its tooltip.
class ElidedLinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit ElidedLinkButton(QWidget* parent = nullptr);
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orlentis
