// Image metadata through Exiv2: the XMP packet (Exiv2 knows how Exif tags map
// to XMP) and the Exif directories of TIFF files, which libvips neither reads
// nor writes.
#include "ImageOps/XMPPacket.h"

#include <QFile>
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

// libvips keeps the JPEG segment's "Exif\0\0" header in front of the TIFF structure.
Exiv2::ExifData decodeExif(const QByteArray& exif)
{
    QByteArray tiff = exif;
    if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
        tiff.remove(0, 6);
    Exiv2::ExifData exifData;
    Exiv2::ExifParser::decode(exifData, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
    return exifData;
}

// Tags of a source's first directory that describe how its pixels were
// stored (as a JPEG or a TIFF), not the picture; a new file states its own.
// The orientation, resolution, XMP packet, colour profile and IPTC record
// travel with the picture on their own ways.
bool describesStorage(const Exiv2::Exifdatum& datum)
{
    static const char* const storage[] = {"Exif.Image.YCbCrPositioning", "Exif.Image.YCbCrSubSampling",
        "Exif.Image.YCbCrCoefficients", "Exif.Image.JPEGInterchangeFormat", "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.StripOffsets", "Exif.Image.StripByteCounts", "Exif.Image.RowsPerStrip", "Exif.Image.TileOffsets",
        "Exif.Image.TileByteCounts", "Exif.Image.Compression", "Exif.Image.NewSubfileType", "Exif.Image.SubIFDs",
        "Exif.Image.Orientation", "Exif.Image.XMLPacket", "Exif.Image.InterColorProfile", "Exif.Image.IPTCNAA",
        "Exif.Image.ImageWidth", "Exif.Image.ImageLength", "Exif.Image.BitsPerSample",
        "Exif.Image.PhotometricInterpretation", "Exif.Image.SamplesPerPixel", "Exif.Image.PlanarConfiguration",
        "Exif.Image.Predictor", "Exif.Image.TileWidth", "Exif.Image.TileLength", "Exif.Image.ExtraSamples",
        "Exif.Image.SampleFormat", "Exif.Image.ColorMap", "Exif.Image.FillOrder", "Exif.Image.JPEGTables",
        "Exif.Image.PageNumber", "Exif.Image.ImageResources", "Exif.Image.XResolution", "Exif.Image.YResolution",
        "Exif.Image.ResolutionUnit", "Exif.Image.ExifTag", "Exif.Image.GPSTag",
        "Exif.Photo.InteroperabilityTag", "Exif.Photo.MakerNote"};
    const std::string key = datum.key();
    for (const char* name : storage) {
        if (key == name)
            return true;
    }
    // Only the picture's own directories: the embedded thumbnail (IFD1)
    // would become a second page of the TIFF, and maker notes point into
    // the source file.
    const std::string group = datum.groupName();
    return group != "Image" && group != "Photo" && group != "GPSInfo" && group != "Iop";
}

// The Exif held in the tag directories of the TIFF file `image`, as an Exif
// block as libvips keeps it; empty when it has none.
QByteArray exifBlockOf(Exiv2::Image& image)
{
    image.readMetadata();
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& datum : image.exifData()) {
        if (!describesStorage(datum))
            kept.add(datum);
    }
    if (kept.empty())
        return {};
    Exiv2::Blob block;
    Exiv2::ExifParser::encode(block, image.byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, kept);
    return QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

// Adds the tags of `source` to the Exif of the TIFF `image` as read, and
// writes it: the TIFF's own tags (size, layout, orientation, resolution) win.
void addExif(Exiv2::Image& image, const Exiv2::ExifData& source)
{
    image.readMetadata();
    Exiv2::ExifData& written = image.exifData();
    for (const Exiv2::Exifdatum& datum : source) {
        if (!describesStorage(datum) && written.findKey(Exiv2::ExifKey(datum.key())) == written.end())
            written.add(datum);
    }
    const auto width = written.findKey(Exiv2::ExifKey("Exif.Image.ImageWidth"));
    const auto height = written.findKey(Exiv2::ExifKey("Exif.Image.ImageLength"));
    if (width != written.end() && height != written.end()
        && written.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != written.end()) {
        written["Exif.Photo.PixelXDimension"] = uint32_t(width->toLong());
        written["Exif.Photo.PixelYDimension"] = uint32_t(height->toLong());
    }
    image.writeMetadata();
}

} // namespace

QByteArray tiffWithExif(const QByteArray& tiff, const QByteArray& exif)
{
    if (exif.isEmpty())
        return tiff;
    prepareExiv2();
    try {
        const Exiv2::ExifData source = decodeExif(exif);
        if (source.empty())
            return tiff;
        const auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(tiff.constData()), long(tiff.size()));
        addExif(*image, source);
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf all = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char*>(all.pData_), qsizetype(all.size_));
    } catch (const Exiv2::AnyError&) {
        // Unreadable Exif is left out; the picture is still written.
        return tiff;
    }
}

bool addExifToTiffFile(const QString& path, const QByteArray& exif)
{
    if (exif.isEmpty())
        return true;
    prepareExiv2();
    Exiv2::ExifData source;
    try {
        source = decodeExif(exif);
    } catch (const Exiv2::AnyError&) {
        // Unreadable Exif is left out; the picture is still written.
        return true;
    }
    if (source.empty())
        return true;
    try {
        const auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        addExif(*image, source);
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

QByteArray exifOfTiffFile(const QString& path)
{
    prepareExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        return exifBlockOf(*image);
    } catch (const Exiv2::AnyError&) {
        // Unreadable Exif is left out; the picture is still read.
        return {};
    }
}

QByteArray exifOfTiff(const QByteArray& tiff)
{
    prepareExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(tiff.constData()), long(tiff.size()));
        return exifBlockOf(*image);
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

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
        if (!exif.isEmpty())
            Exiv2::copyExifToXmp(decodeExif(exif), data);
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
