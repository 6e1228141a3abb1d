// A segmented choice among a few values: a row of equal-width buttons on a
// tinted track, the chosen one filled with the accent colour. The control
// only reports which segment was clicked; what that means (often a commit at
// once) is the caller's.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace orlentis {

class InspectorSegments : public QWidget {
    Q_OBJECT

public:
    // `title` is not drawn: it names the whole control for accessibility.
    InspectorSegments(const QString& title, const QStringList& labels, QWidget* parent = nullptr);

    // Replaces the segments; the selection is kept when its index still exists.
    void setLabels(const QStringList& labels);
    QStringList labels() const;
    // The text a segment shows at its present width: its label, or the label
    // cut short when even the smallest font allowed is too wide.
    QString shownLabel(int index) const;
    int count() const { return int(m_segments.size()); }
    QAbstractButton* segment(int index) const { return m_segments.value(index); }

    // The marked segment, -1 for none (a value that no segment shows).
    int selectedIndex() const { return m_selected; }
    // Marks a segment without reporting anything.
    void setSelectedIndex(int index);

    // Binds the control to a typed value: `values` in display order, `label`
    // their texts, `selection` read to mark a segment whenever `refresh()` is
    // called, `select` called with the value of a clicked segment.
    template <typename T>
    static InspectorSegments* bound(const QString& title, const QList<T>& values,
        const std::function<QString(const T&)>& label, std::function<T()> selection,
        std::function<void(const T&)> select, QWidget* parent = nullptr)
    {
        QStringList labels;
        for (const T& value : values)
            labels << label(value);
        auto* control = new InspectorSegments(title, labels, parent);
        control->m_refresh = [control, values, selection = std::move(selection)] {
            control->setSelectedIndex(int(values.indexOf(selection())));
        };
        connect(control, &InspectorSegments::clicked, control, [values, select = std::move(select)](int index) {
            if (index >= 0 && index < values.size())
                select(values[index]);
        });
        control->refresh();
        return control;
    }
    // Marks the segment of the bound selection (see bound()).
    void refresh();

    QSize sizeHint() const override;

signals:
    // A segment was clicked; also when it was already the marked one.
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
    QList<QAbstractButton*> m_segments;
    int m_selected = -1;
    std::function<void()> m_refresh;
};

} // namespace orlentis
