// A failure of the X server or of one of its extensions, in its own words.
#pragma once

#include "OrlentisCore/Error.h"

namespace orlentis {

class X11Error : public Error {
public:
    explicit X11Error(QString message)
        : Error(std::move(message))
    {
    }
};

} // namespace orlentis
