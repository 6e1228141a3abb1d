// The row between the preview and the timeline: timeline zoom (out, in,
// fit), the transport (playhead time, go to start, play or pause, go to end,
// total length) and the tools (speed menu, add zoom, split, delete, undo,
// redo), with the editor's keyboard commands. It keeps no state: every
// control reads the editor model and runs one of its operations. Laid out
// in one row when that fits the width, else with the transport on a line of
// its own above the other two groups.
#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace orlentis {

class EditorModel;

class TransportBar : public QWidget {
    Q_OBJECT

public:
    explicit TransportBar(EditorModel& model, QWidget* parent = nullptr);

    // The speeds the menu offers, in order.
    static const QList<double>& speedChoices();
    // Timeline zoom steps: out never below 1, in without bound (the timeline limits it).
    static double zoomedOut(double zoom);
    static double zoomedIn(double zoom);

    bool isStacked() const { return m_stacked; }

    // The controls, for tests and screenshots.
    QToolButton* button(const QString& symbol) const;
    QToolButton* speedButton() const { return m_speed; }
    QLabel* currentTimeLabel() const { return m_currentTime; }
    QLabel* totalLabel() const { return m_total; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* addButton(QWidget* group, const QString& symbol);
    void refresh();
    void rebuildSpeedMenu();
    void arrange();
    int wideWidth() const;
    int stackedWidth() const;

    EditorModel& m_model;
    QWidget* m_zoomGroup;
    QWidget* m_transportGroup;
    QWidget* m_toolGroup;
    QList<QToolButton*> m_buttons;
    QLabel* m_currentTime;
    QLabel* m_total;
    QToolButton* m_speed;
    QMenu* m_speedMenu;
    bool m_stacked = false;
};

} // namespace orlentis
