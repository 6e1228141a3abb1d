// Builds the XMP packet with Exiv2, which knows how Exif tags map to XMP.
#include "ImageOps/XMPPacket.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <string>

namespace orlentis {

namespace {

std::mutex xmpToolkitMutex;

void lockXMPToolkit(void*, bool lock)
{
    if (lock)
        xmpToolkitMutex.lock();
    else
        xmpToolkitMutex.unlock();
}

void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXMPToolkit, nullptr);
    });
}

bool eraseOrientation(Exiv2::XmpData& data)
{
    bool erased = false;
    for (auto it = data.begin(); it != data.end();) {
        if (it->key() == "Xmp.tiff.Orientation") {
            it = data.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased;
}

} // namespace

QByteArray xmpPacketWithoutOrientation(const QByteArray& xmp)
{
    if (!xmp.contains("Orientation"))
        return xmp;
    prepareExiv2();
    try {
        Exiv2::XmpData data;
        if (Exiv2::XmpParser::decode(data, std::string(xmp.constData(), size_t(xmp.size()))) != 0 || !eraseOrientation(data))
            return xmp;
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, data, Exiv2::XmpParser::useCompactFormat) != 0)
            return xmp;
        return QByteArray(packet.data(), qsizetype(packet.size()));
    } catch (const Exiv2::AnyError&) {
        return xmp;
    }
}

QByteArray xmpPacketForConvertedImage(const QByteArray& exif, const QByteArray& xmp, int pixelWidth, int pixelHeight)
{
    if (exif.isEmpty() && xmp.isEmpty())
        return {};
    prepareExiv2();
    try {
        Exiv2::XmpData data;
        if (!exif.isEmpty()) {
            // libvips keeps the JPEG segment's "Exif\0\0" header in front of the TIFF structure.
            QByteArray tiff = exif;
            if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
                tiff.remove(0, 6);
            Exiv2::ExifData exifData;
            Exiv2::ExifParser::decode(exifData, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
            Exiv2::copyExifToXmp(exifData, data);
        }
        if (!xmp.isEmpty()) {
            Exiv2::XmpData own;
            if (Exiv2::XmpParser::decode(own, std::string(xmp.constData(), size_t(xmp.size()))) == 0) {
                for (const Exiv2::Xmpdatum& datum : own) {
                    auto existing = data.findKey(Exiv2::XmpKey(datum.key()));
                    if (existing != data.end())
                        data.erase(existing);
                    data.add(datum);
                }
            }
        }
        eraseOrientation(data);
        data["Xmp.exif.PixelXDimension"] = std::to_string(pixelWidth);
        data["Xmp.exif.PixelYDimension"] = std::to_string(pixelHeight);
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, data, Exiv2::XmpParser::useCompactFormat) != 0)
            return {};
        return QByteArray(packet.data(), qsizetype(packet.size()));
    } catch (const Exiv2::AnyError&) {
        // Unreadable metadata is left out; the picture is still written.
        return {};
    }
}

} // namespace orlentis
