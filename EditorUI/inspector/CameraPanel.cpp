// The Camera panel.
#include "inspector/CameraPanel.h"

#include "OrlentisUI/KeyboardFocus.h"
#include "EditorUI/presets/PresetMenu.h"
#include "inspector/PresetMenus.h"
#include "EditorUI/ControlRanges.h"
#include "inspector/CommitSlider.h"
#include "inspector/InspectorTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace orlentis {

namespace {

using Position = CameraLayout::Position;

// A corner button: a small frame with the camera in its corner, on a
// rounded cell tinted and outlined in the accent colour when chosen.
class PositionButton : public QAbstractButton {
public:
    // The button draws itself and only reads its checked state. The panel's refresh() decides
    // which corner is chosen.
    PositionButton(Position position, QWidget* parent)
        : QAbstractButton(parent)
        , m_position(position)
    {
        setCheckable(true);
        setToolTip(rawValue(position));
        setAccessibleName(rawValue(position));
        setMinimumHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {56, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55);
        QPainterPath cell;
        // The cell is inset by one pixel because the chosen outline is two pixels wide and centred
        // on this path. Without the inset its outer half would be clipped at the widget's edge.
        cell.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        QColor fill = isChecked() ? accent : palette().color(QPalette::WindowText);
        fill.setAlphaF(isChecked() ? 0.15 : 0.08);
        painter.fillPath(cell, fill);
        if (isChecked()) {
            painter.setPen(QPen(accent, 2));
            painter.drawPath(cell);
        }
        // The frame is 34×22 and centred in the button. At the hinted 56×36 it spans x 11 to 45
        // and y 7 to 29.
        const QRectF frame(width() / 2.0 - 17, height() / 2.0 - 11, 34, 22);
        painter.setPen(QPen(secondary, 1));
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // Two flags describe four corners: whatever is not left is drawn right, and whatever is
        // not top is drawn at the bottom.
        const bool left = m_position == Position::topLeft || m_position == Position::bottomLeft;
        const bool top = m_position == Position::topLeft || m_position == Position::topRight;
        // The 10×8 camera keeps 3 pixels from the two frame edges it sits by. With the frame's
        // right edge at 45 it starts at 32 and ends at 42; with the bottom at 29 it runs from 18
        // to 26.
        const QRectF camera(left ? frame.left() + 3 : frame.right() - 13, top ? frame.top() + 3 : frame.bottom() - 11, 10, 8);
        QPainterPath bubble;
        bubble.addRoundedRect(camera, 2, 2);
        painter.fillPath(bubble, secondary);
        paintFocusRing(painter, this, QRectF(rect()), 8);
    }

private:
    Position m_position;
};

} // namespace

// A track entry alone is not enough: one without a start time counts as no camera, just like a
// missing entry.
bool CameraPanel::hasCamera(const RecordingManifest& manifest)
{
    const auto camera = manifest.tracks.constFind(QStringLiteral("camera"));
    return camera != manifest.tracks.constEnd() && camera->hostStart.has_value();
}

CameraPanel::CameraPanel(EditorModel& model, QWidget* parent)
    : InspectorForm(model, parent)
{
    // Leaving here keeps every control pointer null. The editChanged connection is not made
    // either, which matters because refresh() uses those pointers unchecked.
    if (!hasCamera(model.manifest())) {
        FormSection* notice = addSection(QStringLiteral("Camera"));
        notice->addRow(noteLabel(QStringLiteral("This recording has no camera. Choose a camera in the recorder's "
                                                "settings to record yourself next to the screen.")));
        return;
    }

    FormSection* camera = addSection(QStringLiteral("Camera"));
    m_presetMenu = PresetMenus::camera(model);
    addPresetMenuPlace(camera, m_presetMenu);

    m_show = addToggle(camera, QStringLiteral("Show Camera"), [this](bool on) {
        // The action name follows the new state, so one toggle gives two differently named
        // actions.
        change([on](auto& c) { c.visible = on; }, on ? QStringLiteral("Show Camera") : QStringLiteral("Hide Camera"));
    });
    m_size = new CommitSlider(QStringLiteral("Size"), controlRange::cameraSize, [](double v) { return percentText(v); });
    // The slider emits commit once at the end of a drag, so dragging from one size to another
    // makes one change and not one for each step.
    connect(m_size, &CommitSlider::commit, this, [this](double v) {
        change([v](auto& c) { c.size = v; }, QStringLiteral("Resize Camera"));
    });
    camera->addRow(m_size);
    m_roundness = new CommitSlider(QStringLiteral("Roundness"), controlRange::cameraRoundness, [](double v) { return percentText(v, 200); });
    connect(m_roundness, &CommitSlider::commit, this, [this](double v) {
        change([v](auto& c) { c.roundness = v; }, QStringLiteral("Change Camera Roundness"));
    });
    camera->addRow(m_roundness);
    m_mirror = addToggle(camera, QStringLiteral("Mirror"), [this](bool on) {
        change([on](auto& c) { c.mirror = on; }, QStringLiteral("Mirror Camera"));
    });
    m_hideDuringZooms = addToggle(camera, QStringLiteral("Hide during zooms"), [this](bool on) {
        change([on](auto& c) { c.hideWhenZoomed = on; },
            on ? QStringLiteral("Hide Camera During Zooms") : QStringLiteral("Show Camera During Zooms"));
    });
    m_hideDuringZooms->setToolTip(
        QStringLiteral("The camera fades out while a zoom is in, so it doesn't cover what you're zooming on."));

    FormSection* position = addSection(QStringLiteral("Position"), QStringLiteral("Or drag the camera anywhere on the preview."));
    m_positionRow = new QWidget;
    auto* row = new QHBoxLayout(m_positionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // This order fixes each button's index in m_positions. refresh() walks the same order by
    // index, so both lists must change together.
    for (Position p : {Position::topLeft, Position::topRight, Position::bottomLeft, Position::bottomRight}) {
        auto* button = new PositionButton(p, m_positionRow);
        // clicked comes from the user and not from setChecked(), so refresh() can set the check
        // marks without committing a move.
        connect(button, &QAbstractButton::clicked, this, [this, p] {
            // The centre stays: a dragged place is remembered for later.
            change([p](auto& c) { c.position = p; }, QStringLiteral("Move Camera"));
            // A click on a checkable button flips its own mark, and the buttons share no exclusive
            // group. Clicking the corner already chosen would leave it unmarked; refreshing from
            // the edit puts the mark back even if nothing changed.
            refresh();
        });
        row->addWidget(button, 1);
        m_positions << button;
    }
    position->addRow(m_positionRow);

    // Connected only once all controls exist, since refresh() touches each of them. The direct
    // call then fills in the starting values.
    connect(&model, &EditorModel::editChanged, this, &CameraPanel::refresh);
    refresh();
}

void CameraPanel::change(const std::function<void(CameraLayout&)>& change, const QString& actionName)
{
    // The parameter hides the method of the same name, so the inner call runs the caller's
    // function and does not recurse. Callers are handed the camera part of the edit and nothing
    // else.
    model().commands().commitChange([&](EditModel& edit) { change(edit.camera); }, actionName);
}

// Values flow one way here, from the edit to the controls, so a change made elsewhere, such as a
// drag on the preview, shows up too.
void CameraPanel::refresh()
{
    const CameraLayout& camera = model().edit().camera;
    m_show->setChecked(camera.visible);
    // During a drag the slider takes the new value but keeps its knob and draft, so a refresh does
    // not pull the knob away from the user.
    m_size->setValue(camera.size);
    m_roundness->setValue(camera.roundness);
    m_mirror->setChecked(camera.mirror);
    m_hideDuringZooms->setChecked(camera.hideWhenZoomed);
    const QList<Position> order {Position::topLeft, Position::topRight, Position::bottomLeft, Position::bottomRight};
    for (int i = 0; i < m_positions.size(); ++i)
        m_positions[i]->setChecked(order[i] == camera.position);
    // A hidden camera disables its settings, but not the Show Camera toggle, which is the way
    // back. Disabling the position row disables the corner buttons inside it.
    for (QWidget* control : {static_cast<QWidget*>(m_size), static_cast<QWidget*>(m_roundness),
             static_cast<QWidget*>(m_mirror), static_cast<QWidget*>(m_hideDuringZooms), m_positionRow})
        control->setEnabled(camera.visible);
}

} // namespace orlentis
