/*
 * Makes pictures in memory with libvips, encodes them to bytes for the tests, and decodes files or
 * bytes back into a Probe. makePicture draws the upright picture, turns it into its stored form,
 * then stacks pages or copies, converts colours, sets the tags and encodes, in that order, so that
 * the tags land on the image that is saved. Both probe overloads end in probeImage, which turns
 * the picture upright again and samples two points of the pattern. Functions that use libvips call
 * start() first.
 */
#include "ImageFixtures.h"

#include "ImageOps/PNGOptimization.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#undef signals
#include <vips/vips.h>

#include <vector>

namespace orlentis::testing {

namespace {

// Owns one GObject reference: the constructor takes over the caller's without adding another, and
// the destructor drops it.
struct Ref {
    VipsImage* image = nullptr;
    Ref() = default;
    explicit Ref(VipsImage* image)
        : image(image)
    {
    }
    ~Ref()
    {
        if (image)
            g_object_unref(image);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(Ref&& other)
    {
        // The old image moves into the temporary on the right, which releases it at the end of the
        // statement, so `image = Ref(next)` replaces without leaking.
        std::swap(image, other.image);
        return *this;
    }
};

void start()
{
    // A static local runs VIPS_INIT once per process, however many fixtures ask for it.
    static bool started = [] { return VIPS_INIT("orlentis-tests") == 0; }();
    ASSERT_TRUE(started);
}

VipsImage* uprightPicture(int width, int height, bool alpha, bool grain)
{
    const int bands = alpha ? 4 : 3;
    std::vector<unsigned char> pixels(size_t(width) * height * bands);
    // A fixed seed gives the same noise, and so the same pixels, on each run.
    unsigned state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * width + x) * bands];
            const bool red = x < width / 2 && y < height / 2;
            state = state * 1103515245 + 12345;
            const int noise = grain ? int(state >> 27) : 0; // 0…31
            // With grain, red stays at 224 or more and the other channels at 31 or less, well
            // clear of the limits of 180 and 80 that probeImage tests, so lossy coding has room to
            // shift them.
            p[0] = red ? 255 - noise : noise;
            p[1] = noise;
            p[2] = red ? noise : 255 - noise;
            if (alpha)
                p[3] = y == 0 ? 128 : 255;
        }
    }
    // libvips takes its own copy of the pixels, because the vector dies on return while the image
    // lives on.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    image->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

// The stored form that the orientation turns upright.
VipsImage* stored(VipsImage* upright, int orientation)
{
    VipsImage* out = nullptr;
    // The turn is the inverse of what a viewer applies. Orientation 6 is shown by turning 90°
    // clockwise, so the picture is stored turned by 270°: 30 × 20 upright becomes 20 × 30 stored.
    VipsAngle angle = VIPS_ANGLE_D0;
    if (orientation == 3)
        angle = VIPS_ANGLE_D180;
    else if (orientation == 6)
        angle = VIPS_ANGLE_D270;
    else if (orientation == 8)
        angle = VIPS_ANGLE_D90;
    vips_rot(upright, &out, angle, nullptr);
    return out;
}

// The packet says orientation 6 whatever the options say, so a picture with metadata and
// orientation 1 carries an XMP value that disagrees with how it is stored.
const char* xmpPacket = "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\">"
                        "<dc:creator><rdf:Seq><rdf:li>Test Author</rdf:li></rdf:Seq></dc:creator>"
                        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

QByteArray saveBuffer(VipsImage* image, const QString& format, const PictureOptions& options)
{
    void* data = nullptr;
    size_t length = 0;
    // An unknown format keeps −1, which fails the expectation below and returns an empty array.
    int result = -1;
    if (format == "jpeg")
        result = vips_jpegsave_buffer(image, &data, &length, "Q", options.quality, "interlace", options.interlaced, nullptr);
    else if (format == "png")
        result = vips_pngsave_buffer(image, &data, &length, "interlace", options.interlaced, nullptr);
    else if (format == "tiff")
        result = vips_tiffsave_buffer(image, &data, &length, nullptr);
    else if (format == "heic")
        result = vips_heifsave_buffer(image, &data, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
    else if (format == "webp")
        result = vips_webpsave_buffer(image, &data, &length, "lossless", TRUE, nullptr);
    else if (format == "gif")
        result = vips_gifsave_buffer(image, &data, &length, nullptr);
    EXPECT_EQ(result, 0) << vips_error_buffer();
    vips_error_clear();
    // QByteArray copies the encoded bytes, so the buffer from libvips can be freed right after.
    QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
    g_free(data);
    return bytes;
}

Probe probeImage(VipsImage* image)
{
    Probe probe;
    probe.loaded = true;
    const char* loader = nullptr;
    if (vips_image_get_string(image, "vips-loader", &loader) == 0)
        probe.loader = QString::fromUtf8(loader);
    probe.storedWidth = image->Xsize;
    // Pages are stacked in one tall image, so Ysize would count them all; this is the height of
    // one.
    probe.storedHeight = vips_image_get_page_height(image);
    // The type is 0 when the field is missing, which leaves the optional empty and keeps "no
    // orientation" distinct from 1.
    if (vips_image_get_typeof(image, "orientation")) {
        int orientation = 0;
        vips_image_get_int(image, "orientation", &orientation);
        probe.orientation = orientation;
    }
    probe.hasExif = vips_image_get_typeof(image, "exif-data") != 0;
    probe.hasXmp = vips_image_get_typeof(image, "xmp-data") != 0;
    if (probe.hasXmp) {
        const void* data = nullptr;
        size_t length = 0;
        if (vips_image_get_blob(image, "xmp-data", &data, &length) == 0)
            probe.xmp = QByteArray(static_cast<const char*>(data), qsizetype(length));
    }
    probe.hasIcc = vips_image_get_typeof(image, "icc-profile-data") != 0;
    const char* make = nullptr;
    if (vips_image_get_typeof(image, "exif-ifd0-Make") && vips_image_get_string(image, "exif-ifd0-Make", &make) == 0)
        probe.exifMake = QString::fromUtf8(make);
    Ref rotated;
    VipsImage* out = nullptr;
    // If the picture can't be turned, the fields read so far are returned, with upright sizes of 0
    // and both colour checks false.
    if (vips_autorot(image, &out, nullptr) != 0) {
        vips_error_clear();
        return probe;
    }
    rotated = Ref(out);
    probe.uprightWidth = rotated.image->Xsize;
    probe.uprightHeight = rotated.image->Ysize;
    auto sample = [&](int x, int y, double* rgb) {
        double* values = nullptr;
        int n = 0;
        // A point outside the picture or a failed decode leaves the zeros in `rgb`, which pass
        // neither colour check.
        if (vips_getpoint(rotated.image, &values, &n, x, y, nullptr) == 0) {
            for (int i = 0; i < 3 && i < n; ++i)
                rgb[i] = values[i];
            g_free(values);
        }
        vips_error_clear();
    };
    double topLeft[3] = {0, 0, 0}, bottomRight[3] = {0, 0, 0};
    // The extra row keeps the sample off row 0, which is half transparent in pictures with alpha.
    // For 30 × 20 the points are (7, 6) and (22, 15).
    sample(probe.uprightWidth / 4, probe.uprightHeight / 4 + 1, topLeft);
    sample(probe.uprightWidth * 3 / 4, probe.uprightHeight * 3 / 4, bottomRight);
    probe.redTopLeft = topLeft[0] > 180 && topLeft[2] < 80;
    probe.blueBottomRight = bottomRight[2] > 180 && bottomRight[0] < 80;
    return probe;
}

} // namespace

QByteArray makePicture(const QString& format, const PictureOptions& options)
{
    start();
    Ref upright(uprightPicture(options.width, options.height, options.alpha, options.grain));
    Ref image(stored(upright.image, options.orientation));
    if (options.pages > 1) {
        // The same image is repeated, one per row. Three pages of 30 × 20 give 30 × 60 with a page
        // height of 20, which tells the saver where to split.
        std::vector<VipsImage*> pages(size_t(options.pages), image.image);
        VipsImage* joined = nullptr;
        vips_arrayjoin(pages.data(), &joined, options.pages, "across", 1, nullptr);
        vips_image_set_int(joined, "page-height", image.image->Ysize);
        image = Ref(joined);
    } else {
        VipsImage* copy = nullptr;
        // The fields below are set in place, so the copy keeps them off the image that came from
        // the rotation.
        vips_copy(image.image, &copy, nullptr);
        image = Ref(copy);
    }
    if (options.sixteenBit) {
        VipsImage* wide = nullptr;
        vips_colourspace(image.image, &wide, VIPS_INTERPRETATION_RGB16, nullptr);
        image = Ref(wide);
    }
    if (options.cmyk) {
        VipsImage* cmyk = nullptr;
        vips_colourspace(image.image, &cmyk, VIPS_INTERPRETATION_CMYK, nullptr);
        image = Ref(cmyk);
    }
    if (options.orientation != 1)
        vips_image_set_int(image.image, "orientation", options.orientation);
    if (options.metadata) {
        vips_image_set_blob_copy(image.image, "xmp-data", xmpPacket, strlen(xmpPacket));
        // This is libvips's text form of an Exif value; the 11 bytes are the ten letters and the
        // closing NUL.
        vips_image_set_string(image.image, "exif-ifd0-Make", "TestCamera (TestCamera, ASCII, 11 components, 11 bytes)");
    }
    return saveBuffer(image.image, format, options);
}

QByteArray pngClaiming(quint32 width, quint32 height)
{
    // The data inflates to 64 bytes whatever size is claimed, so a large claim costs the test
    // nothing.
    return PNGOptimization::makeSignatureAndHeader(width, height, 8, 2)
        + PNGOptimization::makeChunk("IDAT", PNGOptimization::deflate(QByteArray(64, '\0'), 9))
        + PNGOptimization::makeChunk("IEND", {});
}

QByteArray makeNoisePNG(int width, int height, int bands, int compression)
{
    start();
    std::vector<unsigned char> pixels(size_t(width) * height * bands);
    unsigned state = 12345;
    for (auto& p : pixels) {
        // Bits 16 to 19 are used because the lowest bits of such a generator repeat after a few
        // steps.
        state = state * 1103515245 + 12345;
        p = (state >> 16) & 0x0f; // low entropy, so that it compresses well
    }
    Ref image(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR));
    image.image->Type = bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
    void* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(vips_pngsave_buffer(image.image, &data, &length, "compression", compression, nullptr), 0);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
    g_free(data);
    return bytes;
}

Probe probe(const QString& path)
{
    start();
    // Opening reads the header; pixels are decoded when they are asked for, so `loaded` alone
    // doesn't prove that the image data is whole.
    Ref image(vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr));
    if (!image.image) {
        vips_error_clear();
        return {};
    }
    return probeImage(image.image);
}

Probe probe(const QByteArray& bytes)
{
    start();
    // libvips reads from the caller's bytes without copying them, so they must outlive the image,
    // which ends with this function.
    Ref image(vips_image_new_from_buffer(bytes.constData(), size_t(bytes.size()), "", nullptr));
    if (!image.image) {
        vips_error_clear();
        return {};
    }
    return probeImage(image.image);
}

QByteArray decodedPixels(const QString& path)
{
    start();
    Ref image(vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr));
    if (!image.image) {
        vips_error_clear();
        return {};
    }
    size_t length = 0;
    // No orientation is applied, so two files compare equal only if their stored pixels do.
    void* data = vips_image_write_to_memory(image.image, &length);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
    g_free(data);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT needs a function returning void, and a failure leaves only this helper, not the
    // calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that can't be opened gives the same empty array as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

JobContext contextFor(const QString& folder)
{
    JobContext context;
    context.output = OutputPolicy(OutputPolicy::Destination::inFolder(folder), folder);
    context.report = [](double) {};
    return context;
}

} // namespace orlentis::testing
