/*
 * Converts a recording's manifest between its struct and JSON, and finds the files it names inside
 * the bundle. Reading runs from read, which picks the file, through readFrom and decode to
 * fromJson, where small helpers check each member's type before it is used. Writing runs the other
 * way, through toJson and encoded, and ends in a replacement of the file as a whole. Content that
 * does not fit ends in a ManifestDecodingError, and trouble with the file itself in a FileError.
 * The member names in toJson and fromJson have to stay the same on both sides.
 */
#include "RecorderKit/RecordingManifest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace orlentis {

namespace {

// Uses the system calls directly, so that a failure can be reported with the errno value of the
// very call that failed. The file is read in chunks up to its end, without asking for its size
// first.
QByteArray readWholeFile(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError::fromErrno(QStringLiteral("Could not read %1").arg(path), errno);
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the read before any data came; that is no failure, so the same
            // read is tried again.
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            const int code = errno;
            ::close(fd);
            throw FileError::fromErrno(QStringLiteral("Could not read %1").arg(path), code);
        }
        // Zero bytes mean the end of the file; a short read above zero does not, so the loop goes
        // on after one.
        if (n == 0)
            break;
        data.append(chunk, n);
    }
    ::close(fd);
    return data;
}

// Never returns, so the helpers below can use a value right after its check. The full stop is
// added here: pass `what` without one.
[[noreturn]] void fail(const QString& what)
{
    throw ManifestDecodingError(QStringLiteral("The recording manifest could not be read: ") + what + QLatin1Char('.'));
}

// `where` names the enclosing object in the message. A member that is present but null passes here
// and is turned down by the type check that follows, unlike in optionalMember, where null counts
// as absent.
QJsonValue required(const QJsonObject& object, const QString& key, const QString& where)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined())
        fail(QStringLiteral("%1 has no “%2”").arg(where, key));
    return *it;
}

// Absent for a missing or null member.
std::optional<QJsonValue> optionalMember(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

double number(const QJsonValue& value, const QString& name)
{
    if (!value.isDouble())
        fail(QStringLiteral("“%1” is not a number").arg(name));
    return value.toDouble();
}

int64_t integer(const QJsonValue& value, const QString& name, double minimum = -9223372036854775808.0,
    double maximum = 9223372036854775807.0)
{
    const double d = number(value, name);
    // The check is on the value, not on how it is written: 30.0 passes as 30, while 29.97 is
    // refused.
    if (std::floor(d) != d || d < minimum || d > maximum)
        fail(QStringLiteral("“%1” is not an integer in range").arg(name));
    // A double holds whole numbers exactly only up to 2^53, so the integer is fetched from the
    // JSON value itself: 9007199254740993 would otherwise come out as 9007199254740992.
    const qint64 exact = value.toInteger(static_cast<qint64>(d));
    return exact;
}

bool boolean(const QJsonValue& value, const QString& name)
{
    // No conversion is made: 0, 1 and "true" are refused.
    if (!value.isBool())
        fail(QStringLiteral("“%1” is not true or false").arg(name));
    return value.toBool();
}

QString text(const QJsonValue& value, const QString& name)
{
    if (!value.isString())
        fail(QStringLiteral("“%1” is not a string").arg(name));
    return value.toString();
}

QJsonObject object(const QJsonValue& value, const QString& name)
{
    if (!value.isObject())
        fail(QStringLiteral("“%1” is not an object").arg(name));
    return value.toObject();
}

// [a, b] of two numbers.
std::pair<double, double> pair(const QJsonValue& value, const QString& name)
{
    if (!value.isArray() || value.toArray().size() != 2)
        fail(QStringLiteral("“%1” is not a pair of numbers").arg(name));
    const QJsonArray array = value.toArray();
    return {number(array.at(0), name), number(array.at(1), name)};
}

QJsonArray pairJson(double a, double b)
{
    return QJsonArray{a, b};
}

std::optional<uint32_t> optionalID(const QJsonObject& object, const QString& key)
{
    const auto value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    // The bounds are those of uint32_t, so the cast loses nothing: 4294967295 is accepted and
    // 4294967296 is refused.
    return static_cast<uint32_t>(integer(*value, key, 0.0, 4294967295.0));
}

// Keeps three states apart: an absent member stays unset and is not read as false.
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const auto value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    return boolean(*value, key);
}

// Writes the form that parseDate accepts. The time is moved to UTC first, because the Z is a
// literal here, and fractions of a second are dropped: 12:00:05.750 is written as 12:00:05.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime parseDate(const QString& textValue)
{
    // The internet date-and-time form: whole seconds, then Z or an offset.
    static const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(textValue).hasMatch())
        fail(QStringLiteral("“createdAt” is not an ISO 8601 date"));
    const QDateTime date = QDateTime::fromString(textValue, Qt::ISODate);
    // The pattern checks only the shape, so month 13 gets this far and is refused here.
    if (!date.isValid())
        fail(QStringLiteral("“createdAt” is not an ISO 8601 date"));
    // An offset is resolved into UTC: 10:00:00+02:00 becomes 08:00:00.
    return date.toUTC();
}

// The two IDs are optional and stay unset when absent; the other members must be there. `kind` is
// kept as the text found, and is not compared with the IDs here.
RecordingManifest::Source decodeSource(const QJsonObject& json)
{
    const QString where = QStringLiteral("the source");
    RecordingManifest::Source source;
    source.kind = text(required(json, QStringLiteral("kind"), where), QStringLiteral("kind"));
    source.displayID = optionalID(json, QStringLiteral("displayID"));
    source.windowID = optionalID(json, QStringLiteral("windowID"));
    const QJsonValue rect = required(json, QStringLiteral("captureRect"), where);
    // Checks the outer array here, so that the message can show the nested form; pair then checks
    // each half. [[0, 40], [1920, 1080]] becomes a rectangle at (0, 40) of size 1920 by 1080.
    if (!rect.isArray() || rect.toArray().size() != 2)
        fail(QStringLiteral("“captureRect” is not [[x, y], [width, height]]"));
    const auto [x, y] = pair(rect.toArray().at(0), QStringLiteral("captureRect"));
    const auto [w, h] = pair(rect.toArray().at(1), QStringLiteral("captureRect"));
    source.captureRect = QRectF(x, y, w, h);
    const auto [pw, ph] = pair(required(json, QStringLiteral("pixelSize"), where), QStringLiteral("pixelSize"));
    source.pixelSize = QSizeF(pw, ph);
    source.scale = number(required(json, QStringLiteral("scale"), where), QStringLiteral("scale"));
    source.primaryScreenHeight
        = number(required(json, QStringLiteral("primaryScreenHeight"), where), QStringLiteral("primaryScreenHeight"));
    source.fps = integer(required(json, QStringLiteral("fps"), where), QStringLiteral("fps"));
    return source;
}

// Only `file` is required. The other members stay unset when missing, so a track without a count
// differs from one with a count of 0. `name` serves the error message alone.
RecordingManifest::Track decodeTrack(const QJsonObject& json, const QString& name)
{
    const QString where = QStringLiteral("the track “%1”").arg(name);
    RecordingManifest::Track track;
    track.file = text(required(json, QStringLiteral("file"), where), QStringLiteral("file"));
    if (const auto v = optionalMember(json, QStringLiteral("hostStart")))
        track.hostStart = number(*v, QStringLiteral("hostStart"));
    if (const auto v = optionalMember(json, QStringLiteral("appended")))
        track.appended = integer(*v, QStringLiteral("appended"));
    if (const auto v = optionalMember(json, QStringLiteral("dropped")))
        track.dropped = integer(*v, QStringLiteral("dropped"));
    if (const auto v = optionalMember(json, QStringLiteral("error")))
        track.error = text(*v, QStringLiteral("error"));
    return track;
}

} // namespace

// An unset optional is left out rather than written as null or as a default, so reading the result
// back leaves it unset again.
QJsonObject RecordingManifest::toJson() const
{
    QJsonObject src;
    src.insert(QStringLiteral("kind"), source.kind);
    // The cast picks one of QJsonValue's number constructors, among which a uint32_t would be
    // ambiguous, and qint64 holds every 32-bit ID.
    if (source.displayID)
        src.insert(QStringLiteral("displayID"), static_cast<qint64>(*source.displayID));
    if (source.windowID)
        src.insert(QStringLiteral("windowID"), static_cast<qint64>(*source.windowID));
    src.insert(QStringLiteral("captureRect"),
        QJsonArray{pairJson(source.captureRect.x(), source.captureRect.y()),
            pairJson(source.captureRect.width(), source.captureRect.height())});
    src.insert(QStringLiteral("pixelSize"), pairJson(source.pixelSize.width(), source.pixelSize.height()));
    src.insert(QStringLiteral("scale"), source.scale);
    src.insert(QStringLiteral("primaryScreenHeight"), source.primaryScreenHeight);
    src.insert(QStringLiteral("fps"), static_cast<qint64>(source.fps));

    QJsonObject trackObjects;
    for (auto it = tracks.constBegin(); it != tracks.constEnd(); ++it) {
        QJsonObject t;
        t.insert(QStringLiteral("file"), it->file);
        if (it->hostStart)
            t.insert(QStringLiteral("hostStart"), *it->hostStart);
        if (it->appended)
            t.insert(QStringLiteral("appended"), static_cast<qint64>(*it->appended));
        if (it->dropped)
            t.insert(QStringLiteral("dropped"), static_cast<qint64>(*it->dropped));
        if (it->error)
            t.insert(QStringLiteral("error"), *it->error);
        trackObjects.insert(it.key(), t);
    }

    QJsonObject root;
    root.insert(QStringLiteral("schema"), static_cast<qint64>(schema));
    root.insert(QStringLiteral("createdAt"), dateText(createdAt));
    root.insert(QStringLiteral("finished"), finished);
    if (recovered)
        root.insert(QStringLiteral("recovered"), *recovered);
    root.insert(QStringLiteral("source"), src);
    root.insert(QStringLiteral("tracks"), trackObjects);
    root.insert(QStringLiteral("events"), events);
    if (showsPointer)
        root.insert(QStringLiteral("showsPointer"), *showsPointer);
    if (mirrorsCamera)
        root.insert(QStringLiteral("mirrorsCamera"), *mirrorsCamera);
    return root;
}

// The first member that is missing or of the wrong type ends the decoding with an exception, so no
// half-filled manifest is returned. Members not asked for here are ignored, and are therefore gone
// once the manifest is written again.
RecordingManifest RecordingManifest::fromJson(const QJsonObject& json)
{
    const QString where = QStringLiteral("the manifest");
    RecordingManifest manifest;
    manifest.schema = integer(required(json, QStringLiteral("schema"), where), QStringLiteral("schema"));
    manifest.createdAt = parseDate(text(required(json, QStringLiteral("createdAt"), where), QStringLiteral("createdAt")));
    manifest.finished = boolean(required(json, QStringLiteral("finished"), where), QStringLiteral("finished"));
    manifest.recovered = optionalBool(json, QStringLiteral("recovered"));
    manifest.source = decodeSource(object(required(json, QStringLiteral("source"), where), QStringLiteral("source")));
    const QJsonObject trackObjects = object(required(json, QStringLiteral("tracks"), where), QStringLiteral("tracks"));
    // The key is the track's name; it also tells which track was wrong when its value is not an
    // object.
    for (auto it = trackObjects.constBegin(); it != trackObjects.constEnd(); ++it)
        manifest.tracks.insert(it.key(), decodeTrack(object(it.value(), it.key()), it.key()));
    manifest.events = text(required(json, QStringLiteral("events"), where), QStringLiteral("events"));
    manifest.showsPointer = optionalBool(json, QStringLiteral("showsPointer"));
    manifest.mirrorsCamera = optionalBool(json, QStringLiteral("mirrorsCamera"));
    return manifest;
}

QByteArray RecordingManifest::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

RecordingManifest RecordingManifest::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("not valid JSON (%1)").arg(error.errorString()));
    // An array at the top level is valid JSON, but has no members to read.
    if (!document.isObject())
        fail(QStringLiteral("not a JSON object"));
    return fromJson(document.object());
}

// The project file wins whenever it exists. If it cannot be read or decoded, that error goes to
// the caller and the recovery file is not tried.
RecordingManifest RecordingManifest::read(const QString& bundle)
{
    const QString project = QDir(bundle).filePath(projectFile);
    if (QFileInfo::exists(project))
        return readFrom(project);
    // With neither file in the bundle, the error therefore names the recovery file.
    return readFrom(QDir(bundle).filePath(recoveryFile));
}

RecordingManifest RecordingManifest::readFrom(const QString& file)
{
    return decode(readWholeFile(file));
}

// QSaveFile writes to a temporary file and puts it in place of the old one on commit, so a failed
// write leaves the earlier manifest as it was.
void RecordingManifest::write(const QString& file) const
{
    const QByteArray data = encoded();
    QSaveFile out(file);
    // Cleared so that a value left by an earlier call is not reported; EIO stands in when a
    // failure sets no errno.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Could not write %1: %2").arg(file, out.errorString()), errno ? errno : EIO);
    // After a short write, commit is not called, and QSaveFile drops the temporary file when it is
    // destroyed.
    if (out.write(data) != data.size() || !out.commit())
        throw FileError(QStringLiteral("Could not write %1: %2").arg(file, out.errorString()), errno ? errno : EIO);
}

// How much later than the screen track this one began: with a hostStart of 102.5 against the
// screen's 102.0 the result is 0.5, and a track that began earlier gets a negative value. Without
// both start times there is no result.
std::optional<double> RecordingManifest::offset(const QString& track) const
{
    const auto it = tracks.constFind(track);
    if (it == tracks.constEnd() || !it->hostStart)
        return std::nullopt;
    const auto screen = tracks.constFind(QStringLiteral("screen"));
    if (screen == tracks.constEnd() || !screen->hostStart)
        return std::nullopt;
    return *it->hostStart - *screen->hostStart;
}

// Keeps a joined path directly inside the bundle. The ban on slashes also covers absolute paths,
// which QDir::filePath would return unchanged, without the bundle. A NUL would cut the name short
// in system calls. Only the name is looked at, not the disk.
bool RecordingManifest::isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// An unknown track and an unsuitable file name both give no path. A path that is returned does not
// mean that the file exists.
std::optional<QString> RecordingManifest::trackPath(const QString& bundle, const QString& track) const
{
    const auto it = tracks.constFind(track);
    if (it == tracks.constEnd() || !isPlainFileName(it->file))
        return std::nullopt;
    return QDir(bundle).filePath(it->file);
}

std::optional<QString> RecordingManifest::eventsPath(const QString& bundle) const
{
    if (!isPlainFileName(events))
        return std::nullopt;
    return QDir(bundle).filePath(events);
}

} // namespace orlentis
