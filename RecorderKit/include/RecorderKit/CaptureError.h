// A failure of the screen capture: the user's words, with the desktop's own
// reason as details. Every capture back-end fails through the capture
// contract (CaptureBackend, ScreenCapture) with its own kind of it: the X
// server's (X11CaptureError) or the desktop portal's (PortalError).
#pragma once

#include "OrlentisCore/Error.h"

namespace orlentis {

class CaptureError : public Error {
public:
    using Error::Error;
};

} // namespace orlentis
