/*
 * Paints a two-colour picture, or writes plain text where a picture is expected, and returns the
 * path it was given, so a test can create a file and name it in one expression.
 */
#include "ImageFixtures.h"

#include <QFile>
#include <QImage>
#include <QPainter>

namespace orlentis::testing {

QString writeTestImage(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(30, 120, 200));
    painter.setBrush(QColor(240, 180, 40));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    image.save(path, nullptr, path.endsWith(".png") ? 100 : 98); // PNG at 100: stored uncompressed
    return path;
}

QString writeBrokenImage(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("this is not an image at all");
    return path;
}

} // namespace orlentis::testing
