// The inspector's Camera panel: shows or hides the camera bubble, sets its
// size, roundness, mirroring, hiding during zooms and corner, and applies
// camera presets. A recording without camera pictures gets a notice instead.
#pragma once

#include "inspector/InspectorForm.h"

#include <QList>

namespace orlentis {

class CommitSlider;

class CameraPanel : public InspectorForm {
    Q_OBJECT

public:
    explicit CameraPanel(EditorModel& model, QWidget* parent = nullptr);

    // A "camera" track that received pictures (it has a start time).
    static bool hasCamera(const RecordingManifest& manifest);

    // Controls; null without a camera.
    QCheckBox* showToggle() const { return m_show; }
    CommitSlider* sizeSlider() const { return m_size; }
    CommitSlider* roundnessSlider() const { return m_roundness; }
    QCheckBox* mirrorToggle() const { return m_mirror; }
    QCheckBox* hideDuringZoomsToggle() const { return m_hideDuringZooms; }
    // topLeft, topRight, bottomLeft, bottomRight.
    const QList<QAbstractButton*>& positionButtons() const { return m_positions; }
    QWidget* presetMenu() const { return m_presetMenu; }

private:
    void refresh();
    void change(const std::function<void(CameraLayout&)>& change, const QString& actionName);

    QCheckBox* m_show = nullptr;
    CommitSlider* m_size = nullptr;
    CommitSlider* m_roundness = nullptr;
    QCheckBox* m_mirror = nullptr;
    QCheckBox* m_hideDuringZooms = nullptr;
    QWidget* m_positionRow = nullptr;
    QList<QAbstractButton*> m_positions;
    QWidget* m_presetMenu = nullptr;
};

} // namespace orlentis
