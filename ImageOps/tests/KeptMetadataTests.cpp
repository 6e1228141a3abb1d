// "Keep metadata" over every output format: a camera photo's Make, Model,
// Artist, GPS position and capture date reach the converted file, from a
// JPEG's Exif segment and from a TIFF's own tag directories alike, read back
// with Exiv2 (a writer of its own, independent of libvips).
#include "ImageFixtures.h"
#include "ImageOps/ImageConversion.h"

#include <QFile>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

#include <mutex>
#include <optional>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// What the photo carries, as Exif keys and as their XMP counterparts (WebP
// files get the Exif as XMP) with the value each must read back as.
struct Field {
    const char* exifKey;
    const char* xmpKey;
    const char* exifValue;
    const char* xmpValue;
};

const Field fields[] = {
    {"Exif.Image.Make", "Xmp.tiff.Make", "Fujiwara", "Fujiwara"},
    {"Exif.Image.Model", "Xmp.tiff.Model", "FX-100 Mark II", "FX-100 Mark II"},
    {"Exif.Image.Artist", "Xmp.dc.creator", "Ana Lund", "Ana Lund"},
    {"Exif.Photo.DateTimeOriginal", "Xmp.photoshop.DateCreated", "2021:06:05 14:03:07", "2021-06-05T14:03:07"},
    {"Exif.GPSInfo.GPSLatitudeRef", nullptr, "N", nullptr},
    {"Exif.GPSInfo.GPSLatitude", "Xmp.exif.GPSLatitude", "48/1 51/1 24/1", "48,51.4000000N"},
    {"Exif.GPSInfo.GPSLongitudeRef", nullptr, "E", nullptr},
    {"Exif.GPSInfo.GPSLongitude", "Xmp.exif.GPSLongitude", "2/1 21/1 3/1", "2,21.0500000E"},
};

void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // HEIF files are read only when asked for.
        Exiv2::enableBMFF(true);
    });
}

// A camera photo: the test picture with the fields above added by Exiv2 to
// a JPEG's Exif segment or a TIFF's first directory and the Exif and GPS
// directories it points to; PNG, WebP and HEIC files get that JPEG's Exif
// where their own rules keep it (an eXIf chunk, an EXIF chunk, an Exif item),
// written by libvips.
void writeCameraPhoto(const QString& path, const QString& format)
{
    if (format != "jpeg" && format != "tiff") {
        const QString jpeg = path + ".jpg";
        writeCameraPhoto(jpeg, "jpeg");
        VipsImage* image = vips_image_new_from_file(QFile::encodeName(jpeg).constData(), nullptr);
        ASSERT_TRUE(image) << vips_error_buffer();
        const int saved = vips_image_write_to_file(image, QFile::encodeName(path).constData(), nullptr);
        g_object_unref(image);
        ASSERT_EQ(saved, 0) << vips_error_buffer();
        QFile::remove(jpeg);
        return;
    }
    writeFile(path, makePicture(format, {.width = 30, .height = 20}));
    prepareExiv2();
    const auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    for (const Field& field : fields) {
        Exiv2::ExifKey key(field.exifKey);
        const auto value = Exiv2::Value::create(Exiv2::TypeId(key.defaultTypeId()));
        ASSERT_EQ(value->read(field.exifValue), 0) << field.exifKey;
        exif.add(key, value.get());
    }
    image->writeMetadata();
}

struct ReadBack {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
};

ReadBack readBack(const QString& path)
{
    prepareExiv2();
    const auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    ReadBack file {image->exifData(), image->xmpData()};
    // Exiv2 0.27 finds no Exif in HEIF files: there it comes out through
    // libvips, and Exiv2 reads that.
    if (file.exif.empty()) {
        VipsImage* decoded = vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr);
        const void* data = nullptr;
        size_t length = 0;
        if (decoded && vips_image_get_typeof(decoded, "exif-data")
            && vips_image_get_blob(decoded, "exif-data", &data, &length) == 0) {
            QByteArray exif(static_cast<const char*>(data), qsizetype(length));
            if (exif.startsWith(QByteArray("Exif\0\0", 6)))
                exif.remove(0, 6);
            Exiv2::ExifParser::decode(file.exif, reinterpret_cast<const Exiv2::byte*>(exif.constData()), uint32_t(exif.size()));
        }
        if (decoded)
            g_object_unref(decoded);
    }
    return file;
}

std::optional<std::string> exifValue(const ReadBack& file, const Field& field)
{
    const auto datum = file.exif.findKey(Exiv2::ExifKey(field.exifKey));
    return datum == file.exif.end() ? std::nullopt : std::optional(datum->toString());
}

std::optional<std::string> xmpValue(const ReadBack& file, const Field& field)
{
    if (!field.xmpKey)
        return std::nullopt;
    const auto datum = file.xmp.findKey(Exiv2::XmpKey(field.xmpKey));
    return datum == file.xmp.end() ? std::nullopt : std::optional(datum->toString());
}

struct KeptCase {
    const char* input; // the photo's format
    ImageConversion::Format format;
    bool keepMetadata;
};

class KeptMetadataTable : public ::testing::TestWithParam<KeptCase> { };

TEST_P(KeptMetadataTable, CameraFieldsAreKeptOnlyWhenAsked)
{
    const KeptCase c = GetParam();
    QTemporaryDir in, out;
    const QString input = in.filePath(QString("photo.") + c.input);
    writeCameraPhoto(input, c.input);
    const ReadBack source = readBack(input);
    for (const Field& field : fields)
        ASSERT_EQ(exifValue(source, field), field.exifValue) << "fixture " << field.exifKey;

    const Artifact artifact = ImageConversion(c.format, 0.8, std::nullopt, c.keepMetadata).run(input, contextFor(out.path()));
    ASSERT_TRUE(artifact.url);
    ASSERT_TRUE(probe(*artifact.url).loaded);
    const ReadBack written = readBack(*artifact.url);

    // WebP files carry the Exif as XMP; every other format as Exif.
    const bool asXmp = c.format == ImageConversion::Format::webp;
    for (const Field& field : fields) {
        if (!c.keepMetadata) {
            EXPECT_EQ(exifValue(written, field), std::nullopt) << field.exifKey;
            EXPECT_EQ(xmpValue(written, field), std::nullopt) << field.exifKey;
        } else if (asXmp) {
            if (field.xmpKey) {
                EXPECT_EQ(xmpValue(written, field), field.xmpValue) << field.xmpKey;
            }
        } else {
            EXPECT_EQ(exifValue(written, field), field.exifValue) << field.exifKey;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, KeptMetadataTable,
    ::testing::ValuesIn([] {
        std::vector<KeptCase> cases;
        for (const char* input : {"jpeg", "tiff", "png", "webp", "heic"}) {
            for (auto format : ImageConversion::allFormats()) {
                for (bool keep : {true, false})
                    cases.push_back({input, format, keep});
            }
        }
        return cases;
    }()),
    [](const ::testing::TestParamInfo<KeptCase>& info) {
        const QString input = info.param.input == QString("jpeg") ? "" : QString(info.param.input).toUpper() + "To";
        return (input + rawValue(info.param.format) + (info.param.keepMetadata ? "KeepMetadata" : "NoMetadata"))
            .toStdString();
    });

} // namespace
