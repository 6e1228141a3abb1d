// Starting libvips for our use, and the helpers every libvips call shares.
#include "VipsLibrary.h"

#include <mutex>

namespace orlentis {

void ensureImageCodec()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("orlentis") != 0)
            vips_error_clear();
        // Operations are not reused between files; caching would only keep
        // files open and memory held.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Loaders that wrap large outside libraries (ImageMagick, PDF, SVG…)
        // are never wanted here.
        vips_block_untrusted_set(TRUE);
        // With several worker threads per image, libvips 8.14 can lose a
        // decoder's error on a truncated file and hand out a half-grey
        // picture. Batches already run one image per processor, so each
        // image gets one thread.
        vips_concurrency_set(1);
        // A damaged file is reported through our own errors, with libvips'
        // reason as their details; nothing of it goes to the terminal.
        g_log_set_handler(
            "VIPS",
            GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO
                | G_LOG_LEVEL_DEBUG),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

QString takeVipsError()
{
    const QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return text;
}

QByteArray blobField(VipsImage* image, const char* name)
{
    if (vips_image_get_typeof(image, name) == 0)
        return {};
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image, name, &data, &length) != 0) {
        vips_error_clear();
        return {};
    }
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

QByteArray srgbProfile()
{
    ensureImageCodec();
    static const QByteArray profile = [] {
        VipsBlob* blob = nullptr;
        if (vips_profile_load("srgb", &blob, nullptr) != 0 || !blob) {
            vips_error_clear();
            return QByteArray();
        }
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    }();
    return profile;
}

} // namespace orlentis
