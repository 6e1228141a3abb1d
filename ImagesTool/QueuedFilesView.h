// The queue of an image page: "N images ready" with a Clear button, then one
// row per file with a button that removes it. Both image pages show it.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace orlentis {

class QueuedFilesView : public QWidget {
    Q_OBJECT

public:
    QueuedFilesView(QColor symbolTint, std::function<void(const QString&)> onRemove, std::function<void()> onClear,
        QWidget* parent = nullptr);

    // Shows `files`; hides itself while there are none.
    void setFiles(const QStringList& files);
    QString headerText() const;

private:
    QColor m_tint;
    std::function<void(const QString&)> m_onRemove;
    std::function<void()> m_onClear;
    QLabel* m_header = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// A one-line label that elides its text in the middle to fit its width.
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

// Secondary (dimmed) text colour of a palette, for notes and captions.
void useSecondaryStyle(QWidget* widget);
// The headline font: the application font, bold.
void useHeadlineFont(QWidget* widget);
// A thin horizontal line.
QWidget* makeDivider(QWidget* parent = nullptr);
// Fills `page` with a vertical scroll view and returns its column, laid out
// top to bottom with 18 points between items.
QWidget* makeScrollingColumn(QWidget* page);
// The teal the image tools use for their symbols and savings.
QColor imagesTeal();

} // namespace orlentis
