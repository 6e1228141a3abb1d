// Picture files for the render scene (see PictureFile.h).
#include "render/PictureFile.h"

#include "ImageOps/ImageCodec.h"

namespace orlentis::render {

// Decodes a picture file, turns it upright and converts its sRGB pixels to a premultiplied canvas;
// a failure at any of these steps gives null instead of an exception from here.
std::shared_ptr<const Canvas> loadPicture(const QString& path)
{
    const std::unique_ptr<ImageSource> source = ImageSource::open(path);
    if (!source)
        return nullptr;
    const CodecImage image = source->image();
    if (image.isNull())
        return nullptr;
    return canvasOf(image.upright());
}

std::shared_ptr<const Canvas> canvasOf(const CodecImage& image)
{
    if (image.isNull())
        return nullptr;
    const std::vector<uint8_t> rgba = image.srgbRGBA();
    const int width = image.width(), height = image.height();
    // The loop below reads four bytes for each pixel unchecked, so a shorter buffer is refused
    // here.
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * height * 4)
        return nullptr;
    auto canvas = std::make_shared<Canvas>(width, height);
    std::uint8_t* out = canvas->bits();
    for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        const unsigned a = p[3];
        // Adding 127 rounds to the nearest value: a colour of 200 at alpha 128 gives (25600 + 127)
        // / 255 = 100.
        const auto premultiply = [a](unsigned c) { return std::uint8_t((c * a + 127) / 255); };
        // Red and blue trade places, from RGBA to the canvas's BGRA byte order.
        out[i * 4 + 0] = premultiply(p[2]);
        out[i * 4 + 1] = premultiply(p[1]);
        out[i * 4 + 2] = premultiply(p[0]);
        out[i * 4 + 3] = std::uint8_t(a);
    }
    return canvas;
}

} // namespace orlentis::render
