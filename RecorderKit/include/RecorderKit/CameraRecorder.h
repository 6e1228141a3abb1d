// Feeds the camera track: opens the chosen camera (or the default one when
// it is gone) and hands each frame, already on the host clock, to the camera
// writer.
#pragma once

#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/V4L2Camera.h"

#include <memory>

namespace orlentis {

class CameraRecorder {
public:
    // Throws RecorderError::noCamera when neither the device nor a default
    // exists; the device's own opening error passes through.
    CameraRecorder(const QString& deviceID, TrackWriter* writer, const CameraBackend& backend = CameraBackend::v4l2());
    ~CameraRecorder();

    void start();
    // Stops the device; no frame reaches the writer afterwards.
    void stop();

private:
    std::unique_ptr<CameraDevice> m_device;
    TrackWriter* m_writer;
};

} // namespace orlentis
