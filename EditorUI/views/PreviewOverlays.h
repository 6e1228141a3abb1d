// What lies over the editor's preview picture: the player's picture itself
// (PlayerPreview, drawn from the player's current frame without a copy), the
// camera bubble that moves by dragging (CameraDragOverlay) and the area that
// sets the selected zoom's fixed focus by a click (ZoomFocusOverlay).
#pragma once

#include <QPointer>
#include <QWidget>

namespace orlentis {

class EditorModel;
class PreviewPlayer;

class PlayerPreview : public QWidget {
    Q_OBJECT

public:
    explicit PlayerPreview(PreviewPlayer* player, QWidget* parent = nullptr);
    // Shows another player's pictures; the same player changes nothing.
    void setPlayer(PreviewPlayer* player);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<PreviewPlayer> m_player;
    QMetaObject::Connection m_frames;
};

// The camera bubble's outline, placed over the bubble; a drag of 10 points
// or more moves it and commits "Move Camera" once, when it ends.
class CameraDragOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumDrag = 10;

    explicit CameraDragOverlay(EditorModel& model, QWidget* parent = nullptr);
    // Places the bubble for a preview of `size`.
    void layoutIn(const QSizeF& size);
    QPointF translation() const { return m_translation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    EditorModel& m_model;
    QSizeF m_preview;
    QRectF m_bubble; // where the bubble stands without a drag
    QPointF m_translation;
    std::optional<QPointF> m_pressedAt; // on the screen
    bool m_dragging = false;
    bool m_hovering = false;
};

// Over the recorded screen's area: a click sets the selected zoom's focus
// to the point of the recording under the pointer in the preview as shown.
class ZoomFocusOverlay : public QWidget {
    Q_OBJECT

public:
    ZoomFocusOverlay(EditorModel& model, QWidget* parent = nullptr);
    void layoutIn(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    EditorModel& m_model;
};

} // namespace orlentis
