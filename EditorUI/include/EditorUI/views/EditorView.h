// The body of an editor window once its recording has loaded: a banner on
// what happened while it was recorded when something did, the preview
// with its overlays above the transport bar and the timeline, and the
// inspector in a 400-point column on the right; and the editor's alert,
// shown whenever the model has a message.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QLabel>
#include <QMessageBox>

namespace orlentis {

class CameraDragOverlay;
class EditorModel;
class PlayerPreview;
class TimelineStrip;
class TransportBar;
class ZoomFocusOverlay;

// The area the preview picture is centred in, with its overlays. It takes
// the focus, and Space then plays or pauses.
class PreviewArea : public QWidget {
    Q_OBJECT

public:
    explicit PreviewArea(EditorModel& model, QWidget* parent = nullptr);

    QWidget* picture() const { return m_picture; }
    // The zoom overlay while a selected zoom has a fixed focus; the camera
    // overlay while a recorded camera's bubble is shown; otherwise null.
    CameraDragOverlay* cameraOverlay() const;
    ZoomFocusOverlay* zoomOverlay() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void arrange();

    EditorModel& m_model;
    QWidget* m_picture; // clips the player and overlays to rounded corners
    QWidget* m_backing; // carries the picture's shadow
    PlayerPreview* m_player;
    ZoomFocusOverlay* m_zoomOverlay;
    CameraDragOverlay* m_cameraOverlay;
    // Tells the model the picture's size once resizing has paused, so that
    // pictures are drawn for it without a rebuild per resize step.
    QTimer* m_viewSizeSettle;
};

class EditorView : public QWidget {
    Q_OBJECT

public:
    static constexpr int inspectorWidth = 400;

    // `inspector` goes in the right column (an empty column without one).
    EditorView(EditorModel& model, QWidget* inspector = nullptr, QWidget* parent = nullptr);

    PreviewArea* preview() const { return m_preview; }
    TimelineStrip* timeline() const { return m_timeline; }
    // The alert while it is shown.
    QMessageBox* alert() const { return m_alert; }
    // The banner on what happened while the recording was made (hidden
    // when nothing did).
    QLabel* recordingNotice() const { return m_notice; }

private:
    void showAlert();

    EditorModel& m_model;
    PreviewArea* m_preview;
    TransportBar* m_transport;
    TimelineStrip* m_timeline;
    QPointer<QMessageBox> m_alert;
    QLabel* m_notice = nullptr;
};

} // namespace orlentis
