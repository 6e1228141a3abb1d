// The live picture of a camera, as the recorder page's bubble shows it: it
// streams only while it has a device id and sits in a window that is shown,
// not minimised and not closing, switches cameras without being rebuilt,
// mirrors when asked, and stops when it goes away. The picture fills the
// view, cropped, keeping its aspect; `circular` clips it to a circle with a
// light outline.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace orlentis {

class CameraPreviewController;

class CameraPreview : public QWidget {
    Q_OBJECT

public:
    // `controller`: the camera stream (the view takes it over).
    explicit CameraPreview(CameraPreviewController* controller, QWidget* parent = nullptr);
    ~CameraPreview() override;

    void setDeviceID(const std::optional<QString>& id);
    const std::optional<QString>& deviceID() const { return m_deviceID; }
    void setMirrored(bool mirrored);
    bool isMirrored() const { return m_mirrored; }
    void setCircular(bool circular);

    // Gives the camera back at once (before a recording opens it); the view
    // starts again on its next update with a device id.
    void release();

    CameraPreviewController& controller() const { return *m_controller; }
    bool windowIsClosing() const { return m_windowIsClosing; }
    const QImage& lastFrame() const { return m_frame; }

    // Whether the camera shall stream.
    static bool shouldRun(bool hasDevice, bool inWindow, bool windowIsClosing, bool windowVisible, bool minimised);
    // Starts or stops the stream by that rule.
    void updateCapture();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watchWindow();

    CameraPreviewController* m_controller;
    std::optional<QString> m_deviceID;
    bool m_mirrored = true;
    bool m_circular = false;
    bool m_windowIsClosing = false;
    QPointer<QWidget> m_window;
    QImage m_frame;
};

} // namespace orlentis
