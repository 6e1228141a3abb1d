// A titled slider with a value text that follows the knob while it is
// dragged and hands the value to its caller once, when the drag ends, so a
// whole gesture is one undo step. A value that arrives without a drag (keys,
// a click on the track) is handed over at once. A screen reader hears the
// value the text shows ("1.8×", "40%"), not the knob's position.
#pragma once

#include "EditorKit/Geometry.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QSlider;

namespace orlentis {

class CommitSlider : public QWidget {
    Q_OBJECT

public:
    using Format = std::function<QString(double)>;

    CommitSlider(const QString& title, ClosedRange range, Format format, QWidget* parent = nullptr);

    // The committed value as the caller has it; a drag in progress keeps its draft.
    void setValue(double value);
    double value() const { return m_value; }
    ClosedRange range() const { return m_range; }

    // What the value text shows: the draft while dragging, else the value.
    double shown() const { return m_draft.value_or(m_value); }
    std::optional<double> draft() const { return m_draft; }
    bool editing() const { return m_editing; }
    QString valueText() const;
    QSlider* slider() const;

signals:
    // The chosen value; the caller compares it with its edit and commits only a change.
    void commit(double value);

private:
    class KnobSlider;

    void sliderMoved(int position);
    void editingEnded();
    void showShown();
    QString text(double value) const;
    int position(double value) const;
    double valueAt(int position) const;

    ClosedRange m_range;
    Format m_format;
    QLabel* m_valueLabel;
    KnobSlider* m_slider;
    double m_value = 0;
    std::optional<double> m_draft;
    bool m_editing = false;
};

} // namespace orlentis
