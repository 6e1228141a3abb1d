// The middle of the recorder page in display and area modes: the latest
// screenshot of the display, fitted into the room with rounded corners and a
// shadow (a placeholder with a spinner while there is none); in area mode the
// chosen area marked on it, and a click starts a new area selection; while
// the recorder is idle and a camera is chosen, the live camera in a round
// bubble in its bottom-left corner.
#pragma once

#include "RecorderKit/V4L2Camera.h"
#include "RecorderUI/RecorderModel.h"

#include <QRectF>
#include <QWidget>
#include <optional>

class QTimer;

namespace orlentis {

class CameraPreview;

class SourcePreviewPane : public QWidget {
    Q_OBJECT

public:
    // `cameras`: where the bubble's camera comes from.
    explicit SourcePreviewPane(RecorderModel& model, CameraBackend cameras = CameraBackend::v4l2(),
        QWidget* parent = nullptr);

    // The preview's rectangle in the pane.
    QRectF previewRect() const;
    // The chosen area on the preview (pane coordinates), when it is marked.
    std::optional<QRectF> markedRect() const;
    bool showsBubble() const;
    // What stands in the preview's place while the desktop chooses the
    // display in its own dialog and no picture of it was shared yet: a title
    // and what the desktop does (asks, or records the display it kept).
    std::pair<QString, QString> systemDialogText() const;
    CameraPreview* cameraPreview() const { return m_camera; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void syncBubble();
    void placeBubble();

    RecorderModel& m_model;
    CameraPreview* m_camera;
    QTimer* m_spinner;
    int m_spin = 0;
};

} // namespace orlentis
