// One-colour PNG files of any size (see OneColourPicture.h).
#include "EditorKit/testing/OneColourPicture.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <zlib.h>

namespace orlentis::testing {
namespace {

// Builds a PNG by hand from a palette of one colour and rows of one-bit indexes that are all zero,
// so the colour itself is stored just once. The rows are identical, so a single row is fed to the
// compressor again and again, and the uncompressed picture never has to exist in memory. The
// compressed stream is then framed into chunks and written in one go.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    // Type and data are joined first because the checksum covers both, but not the length in front
    // of them.
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
        crc.data());
    return out + crc;
}

} // namespace

bool writeOneColourPNG(const QString& path, int width, int height, std::uint8_t red, std::uint8_t green,
    std::uint8_t blue)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 1; // bits a pixel
    header[9] = 3; // palette
    QByteArray colour;
    colour.append(char(red)).append(char(green)).append(char(blue));

    // Each row: filter 0, then every pixel index 0; compressed a row at a time.
    const QByteArray row(1 + (width + 7) / 8, '\0');
    z_stream stream {};
    if (deflateInit(&stream, 9) != Z_OK)
        return false;
    QByteArray compressed;
    QByteArray buffer(1 << 16, '\0');
    // One pass more than there are rows: with a height of 2, passes 0 and 1 feed a row each, and
    // pass 2 feeds nothing and ends the stream.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        // A completely filled buffer may mean that more output is waiting, so deflate runs again
        // until it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("PLTE", colour)
        + chunk("IDAT", compressed) + chunk("IEND", {});
    // QFile buffers its writes, so a full disk may show only at the flush.
    return file.write(png) == png.size() && file.flush();
}

} // namespace orlentis::testing
