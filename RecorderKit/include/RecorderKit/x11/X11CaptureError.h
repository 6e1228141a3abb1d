// The X11 back-end's capture failure. The X server's own failures
// (X11Error, shared with the window manager) stay inside the back-end; what
// it hands through the capture contract is this kind of CaptureError.
#pragma once

#include "OrlentisPlatform/X11Error.h"
#include "RecorderKit/CaptureError.h"

#include <exception>
#include <utility>

namespace orlentis {

class X11CaptureError : public CaptureError {
public:
    using CaptureError::CaptureError;
    explicit X11CaptureError(const X11Error& error)
        : CaptureError(error.message(), error.details())
    {
    }

    // Runs `work`, failing with this kind where the X server failed.
    template <class Work>
    static auto translating(Work&& work)
    {
        try {
            return std::forward<Work>(work)();
        } catch (const X11Error& error) {
            throw X11CaptureError(error);
        }
    }
    // A failure caught whole: the X server's becomes this kind, any other
    // is kept as it is.
    static std::exception_ptr translated(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const X11Error& failure) {
            return std::make_exception_ptr(X11CaptureError(failure));
        } catch (...) {
            return std::current_exception();
        }
    }
};

} // namespace orlentis
