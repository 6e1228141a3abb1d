// Probes the desktop session for what each permission depends on: the X
// server and its extensions, the window manager, the sound server, the camera
// device nodes and the installed speech model.
#include "SystemPermissionProbe.h"

#include "OrlentisCore/SpeechModel.h"
#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/X11Connection.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>

namespace orlentis {

namespace {

// What a short-lived connection to the X server finds, unless the session is
// a Wayland one (there an X server only sees X clients).
class X11Session {
public:
    X11Session()
    {
        if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) != 0)
            m_x11.emplace();
    }

    bool answers() const { return m_x11 && m_x11->answers(); }

    bool hasExtension(const char* name) const { return m_x11->hasExtension(name); }

    // A window manager following EWMH names a check window on the root that
    // names itself again.
    bool hasEwmhWindowManager() const
    {
        const xcb_atom_t atom = m_x11->atom("_NET_SUPPORTING_WM_CHECK", true);
        if (atom == XCB_ATOM_NONE)
            return false;
        const xcb_window_t check = windowProperty(m_x11->root(), atom);
        return check != XCB_WINDOW_NONE && windowProperty(check, atom) == check;
    }

private:
    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t atom) const
    {
        const std::vector<uint32_t> ids = m_x11->property32(window, atom, XCB_ATOM_WINDOW);
        return ids.empty() ? xcb_window_t(XCB_WINDOW_NONE) : ids.front();
    }

    std::optional<X11Connection> m_x11;
};

// Whether a PulseAudio-compatible server accepts a connection within a
// couple of seconds; never starts one.
bool soundServerAnswers()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Orlentis");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // Wait at most 100 ms per round so the deadline holds.
            if (pa_mainloop_prepare(loop, 100 * 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

// 0 when the node opened as a video capture device, else the errno of the
// failed open; no value for nodes that are not capture devices.
std::optional<int> openCaptureNode(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    v4l2_capability caps {};
    std::optional<int> result;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
        const uint32_t effective = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if (effective & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))
            result = 0;
    }
    ::close(fd);
    return result;
}

} // namespace

SystemPermissionProbe::SystemPermissionProbe()
    : SystemPermissionProbe(Locations {})
{
}

SystemPermissionProbe::SystemPermissionProbe(Locations locations)
    : m_locations(std::move(locations))
{
}

QString SystemPermissionProbe::defaultSpeechModelDirectory()
{
    return SpeechModel::defaultDirectory();
}

PermissionStatus SystemPermissionProbe::status(Permission permission) const
{
    switch (permission) {
    case Permission::screenRecording:
        return probeScreenRecording();
    case Permission::microphone:
        return probeMicrophone();
    case Permission::camera:
        return probeCamera();
    case Permission::accessibility:
        return probeAccessibility();
    case Permission::speechRecognition:
        return probeSpeechRecognition();
    }
    return PermissionStatus::notDetermined;
}

PermissionStatus SystemPermissionProbe::screenRecordingStatus(bool x11Answers, bool hasSharedMemory)
{
    return x11Answers && hasSharedMemory ? PermissionStatus::granted : PermissionStatus::denied;
}

PermissionStatus SystemPermissionProbe::microphoneStatus(bool soundServerAnswers)
{
    return soundServerAnswers ? PermissionStatus::granted : PermissionStatus::denied;
}

PermissionStatus SystemPermissionProbe::cameraStatus(const QList<int>& openResults)
{
    if (openResults.isEmpty())
        return PermissionStatus::notDetermined;
    bool refused = false;
    for (int result : openResults) {
        // A camera in use by another program is still one we may open.
        if (result == 0 || result == EBUSY)
            return PermissionStatus::granted;
        if (result == EACCES || result == EPERM)
            refused = true;
    }
    return refused ? PermissionStatus::denied : PermissionStatus::notDetermined;
}

PermissionStatus SystemPermissionProbe::accessibilityStatus(bool x11Answers, bool hasEwmhWindowManager)
{
    if (!x11Answers)
        return PermissionStatus::denied;
    // A window manager may still be starting; nothing is refused yet.
    return hasEwmhWindowManager ? PermissionStatus::granted : PermissionStatus::notDetermined;
}

PermissionStatus SystemPermissionProbe::speechRecognitionStatus(bool modelInstalled)
{
    return modelInstalled ? PermissionStatus::granted : PermissionStatus::notDetermined;
}

PermissionStatus SystemPermissionProbe::probeScreenRecording() const
{
    // On Wayland the desktop asks at each new source, through its portal.
    if (DesktopSession::isWayland())
        return DesktopSession::portalVersion(QStringLiteral("org.freedesktop.portal.ScreenCast")) ? PermissionStatus::granted
                                                                                                  : PermissionStatus::denied;
    X11Session x11;
    return screenRecordingStatus(x11.answers(), x11.answers() && x11.hasExtension("MIT-SHM"));
}

PermissionStatus SystemPermissionProbe::probeMicrophone() const
{
    return microphoneStatus(soundServerAnswers());
}

PermissionStatus SystemPermissionProbe::probeCamera() const
{
    static const QRegularExpression nodeName(QStringLiteral("^video[0-9]+$"));
    QList<int> results;
    const QDir devices(m_locations.deviceDirectory);
    for (const QString& name : devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!nodeName.match(name).hasMatch())
            continue;
        if (std::optional<int> result = openCaptureNode(devices.filePath(name)))
            results.append(*result);
    }
    return cameraStatus(results);
}

PermissionStatus SystemPermissionProbe::probeAccessibility() const
{
    // No Wayland client may move other applications' windows; an X server
    // there (XWayland) reaches only X clients.
    if (DesktopSession::isWayland())
        return PermissionStatus::denied;
    X11Session x11;
    return accessibilityStatus(x11.answers(), x11.answers() && x11.hasEwmhWindowManager());
}

PermissionStatus SystemPermissionProbe::probeSpeechRecognition() const
{
    return speechRecognitionStatus(SpeechModel::isInstalled(m_locations.speechModelDirectory));
}

} // namespace orlentis
