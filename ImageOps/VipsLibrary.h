// What every libvips call of the codec layer shares: the library's set-up
// (see ensureImageCodec), references dropped on scope exit, libvips' errors
// taken out of its buffer, and metadata blobs.
#pragma once

#include "ImageOps/ImageCodec.h"

#include <QByteArray>
#include <QString>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

namespace orlentis {

// Drops our reference on scope exit.
struct VipsObjectRef {
    explicit VipsObjectRef(gpointer object = nullptr)
        : object(object)
    {
    }
    ~VipsObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
    VipsObjectRef(const VipsObjectRef&) = delete;
    VipsObjectRef& operator=(const VipsObjectRef&) = delete;
    gpointer object;
};

// What libvips said about the failure that just happened, taken out of its
// error buffer (which would otherwise keep growing).
QString takeVipsError();

// Applies one vips operation of the form op(in, &out, NULL) and wraps the result.
template <typename Function>
CodecImage apply(const CodecImage& in, Function function)
{
    if (in.isNull())
        return in;
    VipsImage* out = nullptr;
    if (function(in.vips(), &out) != 0)
        return CodecImage::failure(takeVipsError());
    return CodecImage(out);
}

// The metadata blob `name` of `image`; empty when it has none.
QByteArray blobField(VipsImage* image, const char* name);

} // namespace orlentis
