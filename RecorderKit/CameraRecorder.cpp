/*
 * Feeds the frames of one camera to a track writer, falling back to the first listed camera when
 * the requested one doesn't open.
 */
#include "RecorderKit/CameraRecorder.h"

#include "RecorderKit/RecorderError.h"

namespace orlentis {

CameraRecorder::CameraRecorder(const QString& deviceID, TrackWriter* writer, const CameraBackend& backend)
    : m_writer(writer)
{
    m_device = backend.open(deviceID);
    if (!m_device) {
        const auto ids = backend.list();
        if (!ids.empty())
            m_device = backend.open(ids.front());
    }
    if (!m_device)
        throw RecorderError::noCamera();
}

CameraRecorder::~CameraRecorder()
{
    stop();
}

void CameraRecorder::start()
{
    // The callback holds a plain pointer, so the writer must outlive the capture.
    m_device->start([writer = m_writer](MediaSample frame) { writer->append(frame); });
}

void CameraRecorder::stop()
{
    if (m_device)
        m_device->stop();
}

} // namespace orlentis
