// The one place that knows which back-ends there are and picks one.
#include "RecorderKit/CaptureBackend.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "RecorderKit/wayland/PortalCaptureBackend.h"
#include "RecorderKit/x11/X11CaptureBackend.h"

namespace orlentis {

std::shared_ptr<CaptureBackend> CaptureBackend::forThisDesktop()
{
    if (DesktopSession::isWayland())
        return std::make_shared<PortalCaptureBackend>();
    return std::make_shared<X11CaptureBackend>();
}

namespace CaptureSources {

Lists load()
{
    return CaptureBackend::forThisDesktop()->loadSources().result();
}

} // namespace CaptureSources

} // namespace orlentis
