// Notices capture devices coming and going: cameras through udev's
// video4linux events, microphones through the sound server's source events.
// `changed` is emitted on the main thread, once per burst of events.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace orlentis {

class DeviceMonitor : public QObject {
    Q_OBJECT

public:
    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    // Whether each watch could be set up (no udev or no sound server: not).
    bool watchesCameras() const;
    bool watchesMicrophones() const;

signals:
    void changed();

private:
    void noteEvent();
    void readCameraEvents();

    struct Udev;
    struct Pulse;
    std::unique_ptr<Udev> m_udev;
    std::unique_ptr<Pulse> m_pulse;
    QSocketNotifier* m_cameraNotifier = nullptr;
    QTimer* m_settle;
};

} // namespace orlentis
