// Picture files for the render scene (see PictureFile.h).
#include "render/PictureFile.h"

#include "ImageOps/ImageCodec.h"

#include <QFileInfo>

namespace orlentis::render {

std::shared_ptr<const Canvas> loadPicture(const QString& path)
{
    const std::unique_ptr<ImageSource> source = ImageSource::open(path);
    if (!source)
        return nullptr;
    const CodecImage image = source->image();
    if (image.isNull())
        return nullptr;
    const CodecImage upright = image.upright();
    const std::vector<uint8_t> rgba = upright.srgbRGBA();
    const int width = upright.width(), height = upright.height();
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * height * 4)
        return nullptr;
    auto canvas = std::make_shared<Canvas>(width, height);
    std::uint8_t* out = canvas->bits();
    for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        const unsigned a = p[3];
        const auto premultiply = [a](unsigned c) { return std::uint8_t((c * a + 127) / 255); };
        out[i * 4 + 0] = premultiply(p[2]);
        out[i * 4 + 1] = premultiply(p[1]);
        out[i * 4 + 2] = premultiply(p[0]);
        out[i * 4 + 3] = std::uint8_t(a);
    }
    return canvas;
}

std::optional<QString> fileInside(const QString& folder, const QString& name, bool plainName)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        return std::nullopt;
    if (plainName && name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")) || (plainName && name == QLatin1String(".")))
        return std::nullopt;
    const QString root = QFileInfo(folder).canonicalFilePath();
    // Joined as text: QDir would let a name starting with ':' (a Qt resource) replace the folder.
    const QString resolved = QFileInfo(folder + QLatin1Char('/') + name).canonicalFilePath();
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return resolved;
}

} // namespace orlentis::render
