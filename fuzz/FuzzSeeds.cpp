// Writes the seed inputs of the fuzz targets into <corpus>/<target>/: small
// valid files made with Qt's encoders and the bundle's own writers, and the
// hostile files found earlier, so every run starts from them.
#include "EditorKit/EditModel.h"
#include "EditorKit/Transcript.h"
#include "RecordingBundle/JsonCoding.h"
#include "RecordingBundle/EventsFile.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <cstdio>
#include <zlib.h>

using namespace orlentis;

namespace {

// Every seed() call builds its path from this folder, so main() must fill it from the command line
// before the first seed is written.
QString corpus;

// Writes one file as <corpus>/<target>/<name>. Opening for writing truncates, so a second run
// replaces the seeds of the same name and leaves other files in the folder alone. A failure is
// only printed to stderr, and the remaining seeds are still written.
void seed(const char* target, const char* name, const QByteArray& bytes)
{
    const QString folder = corpus + QLatin1Char('/') + QLatin1String(target);
    // QFile does not create missing folders, so the path has to exist before the open below.
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "could not write a seed in %s\n", qPrintable(folder));
}

// Encodes in memory, so one picture can be written whole, cut, or given a prefix for different
// targets. A quality of -1 leaves the choice to Qt's encoder.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    // The buffer writes straight into `bytes` and keeps a pointer to it, so `bytes` is declared
    // first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Builds a PNG chunk: four bytes of length, the type, the data, and a CRC. The length is passed
// apart from the data so that a caller can declare more than is there. An honest chunk passes
// data.size(), as the IEND below does with 0, which gives 12 bytes.
QByteArray chunk(const QByteArray& type, const QByteArray& data, quint32 declaredLength)
{
    // qToBigEndian writes four raw bytes through the pointer, so the array must already hold four.
    QByteArray out(4, '\0');
    qToBigEndian(declaredLength, out.data());
    out += type + data;
    QByteArray crc(4, '\0');
    // The CRC runs over the type and then continues over the data, as PNG defines it. The length
    // is not covered, so a false length still comes with a matching checksum.
    qToBigEndian(quint32(crc32(crc32(0, reinterpret_cast<const Bytef*>(type.constData()), 4),
                     reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))),
        crc.data());
    return out + crc;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. With the offscreen plugin the program runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is constructed, because Qt removes the options it recognises
    // from argc and argv. What remains should be the program name and the corpus folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: orlentis-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    corpus = QString::fromLocal8Bit(argv[1]);

    // The colours stay within a byte: at the far corner red is 23 * 10 = 230, green 15 * 15 = 225
    // and alpha 200 + 23 = 223. No pixel is opaque, so the PNG keeps real transparency.
    QImage picture(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 10, y * 15, 128, 200 + x));
    // Set before encoding, so that the PNG carries a text chunk as well as its pixels.
    picture.setText(QStringLiteral("Comment"), QStringLiteral("seed"));
    const QByteArray png = encoded(picture, "PNG");
    // JPEG has no alpha channel, so the picture is converted to an opaque format first.
    const QByteArray jpeg = encoded(picture.convertToFormat(QImage::Format_RGB32), "JPEG", 80);
    seed("image-codec", "small.png", png);
    seed("image-codec", "small.jpg", jpeg);
    // That target takes its first byte as the orientation choice: 3 % 10 - 1 writes back
    // orientation 2. The JPEG itself starts at the second byte.
    seed("jpeg-markers", "small.jpg", QByteArray(1, '\x03') + jpeg);
    // The target puts the 8-byte PNG signature in front of its input itself, so the seed starts at
    // the first chunk. The hostile PNG is cut the same way further down.
    seed("png-chunks", "small.png", png.mid(8));

    // A text chunk declaring 2 GB in a file of a few hundred bytes.
    QByteArray hostile = png.left(8 + 25);
    // The 33 bytes already in `hostile` are the signature (8) and the complete IHDR chunk (4 + 4 +
    // 13 + 4 = 25), so a reader accepts the header before it meets the false length.
    hostile += chunk("tEXt", "Comment\0x", 0x7fffffff).left(20);
    hostile += chunk("IEND", {}, 0);
    seed("image-codec", "text-chunk-longer-than-file.png", hostile);
    // Found by fuzzing: a 24 × 16 JPEG whose Huffman table and scan are
    // mangled; its decode once took over 10 s on a busy machine (it replays in
    // well under a second).
    seed("image-codec", "mangled-huffman.jpg",
        QByteArray::fromHex(
            "ffd8ffe000104a4649460001010100600060bdffffff0000fefe000f436f6d6d656e743a2073656564ffdb00430006040506"
            "05f806060506070706080a100a0a09090a140e0f0c1017141818171416161a1d251f1a1b231c1616202c20232627292a2919"
            "1f2d302d283025282928ffdb0043010707070a080a130a515151515151515151515151515151515151515151515151515151"
            "515151515151515151515151515151515151515151515151515151515151515151515151515151510a13281a161a28282828"
            "28282828282828282828282828282828282828282828282828282828282828282828282828282828282828282828ffc00011"
            "080010001803012200021101031101ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc4"
            "00b5100002010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1"
            "f02433627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a"
            "737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b422328108144291a1b1c1092333"
            "52f0156272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a636465666768"
            "696a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5"
            "c6c7c8c9cad2d3d4d5d6d7d853306ac1a8168c5ad9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c030100021103"
            "11003f00f1fb1f0ff4f93f4ae82cbc3fd3e4fd2bbeb1f0ff004f93f4ae82c7c3fdfa515ebf63e1fe9f27e94578b536af7b73"
            "f4fc1f10feed6a7fffd9"));
    // A 4 × 2 TIFF whose camera, date and GPS tags sit in its own tag
    // directories, which are read apart from the picture.
    seed("image-codec", "camera-tags.tiff",
        QByteArray::fromHex(
            "49492a0020000000c80a0ac80a0ac80a0ac80a0ac80a0ac80a0ac80a0ac80a0a0e0000010300010000000400000001010300"
            "01000000020000000201030001000000080000000301030001000000010000000601030001000000020000000f0102000900"
            "0000ce0000001001020007000000d80000001101040001000000080000001501030001000000030000001601030001000000"
            "020000001701040001000000180000003b01020009000000e00000006987040001000000ea00000025880400010000001001"
            "00000000000046756a6977617261000046582d3130300000416e61204c756e64000001000390020014000000fc0000000000"
            "0000323032313a30363a30352031343a30333a303700020001000200020000004e00000002000500030000002e0100000000"
            "0000300000000100000033000000010000001800000001000000"));
    seed("png-chunks", "text-chunk-longer-than-file.png", hostile.mid(8));

    seed("xmp", "packet.xmp",
        QByteArray(1, '\x40')
            + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/>"
              "</rdf:RDF></x:xmpmeta>");

    RecordingManifest manifest;
    // A fixed time in UTC keeps the encoded manifest the same from run to run and in every time
    // zone.
    manifest.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
    manifest.source.kind = QStringLiteral("window");
    manifest.source.windowID = 4242;
    manifest.source.captureRect = QRectF(10, 20, 640, 480);
    manifest.source.pixelSize = QSizeF(640, 480);
    manifest.source.primaryScreenHeight = 1080;
    manifest.source.fps = 30;
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 1000.5, 10, 0, {}});
    // The microphone starts a quarter of a second before the screen, 1000.25 against 1000.5, and
    // fills the last field, which the screen track leaves empty, so both forms are in the seed.
    manifest.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 1000.25, 10, 1, QStringLiteral("boom")});
    manifest.showsPointer = true;
    seed("manifest", "project.json", manifest.encoded());
    QByteArray huge = manifest.encoded();
    // The number is 2^63, one more than a signed 64-bit integer holds. It is patched into the
    // text, so the search string must match the encoder's spacing exactly; without a match the
    // seed is just the valid manifest again.
    huge.replace("\"schema\": 1", "\"schema\": 9223372036854775808");
    seed("manifest", "schema-2-to-63.json", huge);
    QByteArray resource = manifest.encoded();
    // Qt opens a path beginning with ":/" from the program's built-in resources instead of the
    // disk. This replacement also depends on the exact encoded text.
    resource.replace("\"file\": \"mic.mov\"", "\"file\": \":/mic.mov\"");
    seed("manifest", "resource-name.json", resource);

    // The last record breaks off inside a string and has no newline, so the reader meets an
    // incomplete line after complete ones.
    seed("events-lines", "events.jsonl",
        EventsFile::moveLine(1, 2, 3) + '\n' + EventsFile::buttonLine(1.5, true, 0, 2, 3) + '\n'
            + EventsFile::cursorLine(1.5, QStringLiteral("0011223344556677"), 1, 1, 16, 16) + '\n'
            + EventsFile::buttonLine(2, false, 0, 2, 3) + "\n{\"t\":3.0,\"type\":\"mo");

    EditModel edit(12.5, true, Background::presets().first().second);
    seed("edit-json", "edit.json", edit.encode());

    // Events with every kind of line, and with numbers far beyond a screen.
    seed("pointer-track", "events.jsonl",
        EventsFile::moveLine(1000.5, 12, 1050) + '\n' + EventsFile::cursorLine(1000.5, QStringLiteral("arrow"), 1, 2, 4, 6)
            + '\n' + EventsFile::buttonLine(1001, true, 0, 15, 1045) + '\n' + EventsFile::moveLine(1001.5, 30, 1040)
            + '\n' + EventsFile::buttonLine(1001.6, false, 0, 30, 1040) + '\n');
    // A recorded window that moves and grows under the pointer.
    seed("pointer-track", "window-moves.jsonl",
        EventsFile::windowLine(1000.4, 10, 1042, 32, 18) + '\n' + EventsFile::moveLine(1000.5, 26, 1051) + '\n'
            + EventsFile::windowLine(1001, 300, 500, 32, 18) + '\n' + EventsFile::windowLine(1001.2, 300, 464, 64, 36) + '\n'
            + EventsFile::buttonLine(1001.3, true, 0, 332, 482) + '\n' + EventsFile::windowLine(1e300, -1e308, 1e308, 0, -5) + '\n');
    // 1e308 is still finite, so JSON can carry it, but the largest double is about 1.8e308: adding
    // two such values, or doubling one, gives infinity.
    seed("pointer-track", "far-away.jsonl",
        EventsFile::moveLine(1000.5, 1e308, -1e308) + '\n' + EventsFile::cursorLine(1000.5, QStringLiteral("big"), 1e300, -1e300, 1e308, 1e308)
            + '\n' + EventsFile::buttonLine(1e300, true, 0, 1e308, 1e308) + '\n');
    // Found by fuzzing: smoothing took the mean of +∞ and −∞ pixels, and the
    // zoom that followed drew at a position that was not a number.
    seed("pointer-track", "moves-at-y-1e308.jsonl",
        "{\"t\":1000.5,\"type\":\"move\",\"y\":1e308}\n{\"t\":1000.6,\"type\":\"move\",\"y\":-1e308}\n");

    Transcript transcript;
    transcript.locale = QStringLiteral("en-US");
    // The third word holds markup and "-->", the arrow between cue times in SRT and WebVTT; the
    // fourth holds a blank line, which ends a cue there. The pauses before them, from 1.4 to 6 and
    // from 8 to 21, leave long gaps between words.
    transcript.words = {{QStringLiteral("Hello"), 0.5, 0.9}, {QStringLiteral("there."), 1.0, 1.4},
        {QStringLiteral("<b>A</b> --> cut"), 6, 8}, {QStringLiteral("at\n\nhalf"), 21, 22}};
    seed("transcript", "transcript.json", json::encode(transcript.toJson()));

    // The measured length in tenths of a second, then the edit.
    const auto withLength = [](quint16 tenths, const QByteArray& document) {
        // Low byte first, as the target reads it: 125 becomes 7d 00 and is read back as 12.5 s. A
        // prefix of 0 means that no length was measured.
        QByteArray bytes(2, '\0');
        qToLittleEndian(tenths, bytes.data());
        return bytes + document;
    };
    EditModel cut(12.5, true, Background::none());
    // The split must come before the speed change, which addresses segment 1; until then there is
    // only one piece.
    cut.split(4);
    cut.setSpeed(2, 1);
    cut.mute(1, 3);
    (void)cut.addZoom(2, 4, 2);
    seed("edit-clamp", "edit.json", withLength(125, cut.encode()));
    EditModel far(1e17, true, Background::none());
    // Set directly on the fields, bypassing the editing methods. With 8.0 s measured, the first
    // piece starts far before 0, the second runs far past the end, and the mute lies wholly beyond
    // it. Near 1e17 neighbouring doubles are 16 apart, so adding 4 s there changes nothing.
    far.segments = {SourceRange(-1e17, 4, 1), SourceRange(6, 1e17, 0.5)};
    far.audio.mutes = {SourceRange(1e16, 1e17, 1)};
    seed("edit-clamp", "times-near-1e17.json", withLength(80, far.encode()));
    // With a prefix of 0 the clamp has no measured length to cut to, only the 1e12 seconds the
    // edit itself states.
    seed("edit-clamp", "unmeasured-length-1e12.json", withLength(0, EditModel(1e12, true, Background::none()).encode()));
    // Values beyond every control: they showed as "-9223372036854775808%"
    // and as zooms with 300-digit labels.
    EditModel beyond(10, true, Background(Background::Fill::solid(RGBA(1e308, -1, 0.5, 2)), 1e308, 1e308, 1e308, -1e308, Background::Aspect::auto_));
    beyond.pointer = EditModel::PointerStyle(true, 1e308, -1e308, EditModel::PointerStyle::ClickEffect::ripple, false);
    beyond.captions.scale = 1e300;
    beyond.audio.volume = -1e308;
    // The scales are zero, negative and huge. The middle zoom has a fixed point because the target
    // checks focus coordinates only for that kind.
    beyond.zooms = {ZoomSegment(QUuid(), 0, 2, 0, ZoomSegment::Focus::followPointer()),
        ZoomSegment(QUuid(), 2, 4, -2, ZoomSegment::Focus::at({1e308, -1e308})),
        ZoomSegment(QUuid(), 4, 6, 1e300, ZoomSegment::Focus::followPointer())};
    // The measured 10.0 s equals the edit's own length and the zooms lie within it, so here the
    // controls are out of range, not the times.
    seed("edit-clamp", "controls-beyond-range.json", withLength(100, beyond.encode()));

    // One list per kind of preset; the fuzzer gives each list to all four kinds.
    const auto presetList = [](const QJsonObject& value) {
        // The id is a constant, so the seed does not change between runs; only `value` differs
        // from one kind to the next.
        return QJsonDocument(QJsonArray {QJsonObject {{"id", "{1f0e64b4-43a1-4a53-9d4b-3a0e4b6c2d11}"},
                                 {"name", "Mine"}, {"value", value}}})
            .toJson(QJsonDocument::Compact);
    };
    seed("presets", "background.json", presetList(Background::presets().last().second.toJson()));
    seed("presets", "camera.json", presetList(CameraLayout().toJson()));
    seed("presets", "audio.json", presetList(QJsonObject {{"volume", 0.5}}));
    seed("presets", "transcript.json", presetList(QJsonObject {{"localeID", "en-US"}, {"captions", CaptionStyle().toJson()}}));

    // One entry is null where the others are objects, so the reader meets both.
    seed("shortcuts", "windows.shortcuts.json",
        R"({"changes":{"leftHalf":{"keyCode":0,"modifiers":6144},"restore":null,"rightHalf":{"keyCode":51,"modifiers":6144},"someday":{"keyCode":1,"modifiers":0}}})");
    // An array, not a pointer, so that sizeof counts past the embedded zero bytes. Subtracting 1
    // drops only the terminator the language adds: the written final zero and the empty string
    // after "us" stay. Built from the pointer alone, the QByteArray would end after "evdev".
    static const char rules[] = "evdev\0pc105\0us\0\0terminate:ctrl_alt_bksp,caps:none\0";
    seed("shortcuts", "xkb-rules", QByteArray(rules, sizeof rules - 1));

    seed("single-instance", "launch.json", R"({"arguments":["--open-tool","images.convert","/tmp/a.png"],"workingDirectory":"/tmp"})");
    return 0;
}
