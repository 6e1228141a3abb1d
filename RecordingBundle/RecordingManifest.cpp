/*
 * Converts a recording's manifest between its JSON file and the RecordingManifest structure, and
 * finds the files it names. Reading goes from read(), which picks the project or the recovery
 * file, through readFrom() and decode() to fromJson(), where the helpers below check the fields
 * one by one. Writing goes the other way, from toJson() through encoded() to write(). A field that
 * is wrong raises DecodingError deep inside, which leaves as ManifestDecodingError with a common
 * prefix, while trouble with the file itself stays a FileError. The two directions must agree on
 * keys and shapes, or a written manifest could not be read back.
 */
#include "RecordingBundle/RecordingManifest.h"

#include "RecordingBundle/BundleFile.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/JsonCoding.h"
#include "RecordingBundle/TrackName.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <QJsonArray>
#include <QRegularExpression>
#include <limits>
#include <sys/stat.h>

namespace orlentis {

namespace {

const QString prefix = QStringLiteral("The recording manifest could not be read: ");

// Gives the bare reason, with the full stop added here; fromJson() puts the common prefix before
// it.
[[noreturn]] void fail(const QString& what)
{
    throw DecodingError(what + QLatin1Char('.'));
}

// [a, b] of two numbers.
std::pair<double, double> pair(const QJsonValue& value, const QString& name)
{
    // toArray() gives an empty array for any other kind of value, so the conversion can come
    // before the isArray() check.
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array.at(0).isDouble() || !array.at(1).isDouble())
        fail(QStringLiteral("“%1” is not a pair of numbers").arg(name));
    return {array.at(0).toDouble(), array.at(1).toDouble()};
}

QJsonArray pairJson(double a, double b)
{
    return QJsonArray {a, b};
}

// Writes UTC in whole seconds, a form parseDate() accepts. Fractions of a second are lost, so a
// date may come back slightly earlier than it was set.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime parseDate(const QString& textValue)
{
    // The internet date-and-time form: whole seconds, then Z or an offset.
    static const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    // Qt's own ISO parser accepts more forms than this one, so the shape is checked first. The
    // pattern looks at digits only: a month of 13 passes it and is caught by isValid() below.
    if (!form.match(textValue).hasMatch())
        fail(QStringLiteral("“createdAt” is not an ISO 8601 date"));
    // Brought to UTC whatever the offset, so 12:00:00+02:00 is kept as 10:00:00Z.
    const QDateTime date = QDateTime::fromString(textValue, Qt::ISODate).toUTC();
    // An offset can carry a date of year 9999 or 1 into a year that has no
    // four-digit form: such a manifest could be read but never written back.
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
        fail(QStringLiteral("“createdAt” is not an ISO 8601 date"));
    return date;
}

std::optional<uint32_t> optionalID(const QJsonObject& object, const QString& key)
{
    // The bounds asked for are those of uint32_t, which is what lets the cast on the next line
    // keep the value unchanged.
    const auto id = json::optionalInteger(object, key, 0, std::numeric_limits<uint32_t>::max());
    return id ? std::optional(static_cast<uint32_t>(*id)) : std::nullopt;
}

RecordingManifest::Source decodeSource(const QJsonObject& json)
{
    RecordingManifest::Source source;
    source.kind = json::string(json, QStringLiteral("kind"));
    source.displayID = optionalID(json, QStringLiteral("displayID"));
    source.windowID = optionalID(json, QStringLiteral("windowID"));
    // The rectangle is stored as origin and size, each a pair: [[0, 25], [1440, 875]] becomes a
    // QRectF at (0, 25), 1440 wide and 875 high. The pixel size below is a single flat pair.
    const QJsonArray rect = json::array(json, QStringLiteral("captureRect"));
    if (rect.size() != 2)
        fail(QStringLiteral("“captureRect” is not [[x, y], [width, height]]"));
    const auto [x, y] = pair(rect.at(0), QStringLiteral("captureRect"));
    const auto [w, h] = pair(rect.at(1), QStringLiteral("captureRect"));
    source.captureRect = QRectF(x, y, w, h);
    const auto [pw, ph] = pair(json::array(json, QStringLiteral("pixelSize")), QStringLiteral("pixelSize"));
    source.pixelSize = QSizeF(pw, ph);
    source.scale = json::number(json, QStringLiteral("scale"));
    source.primaryScreenHeight = json::number(json, QStringLiteral("primaryScreenHeight"));
    source.fps = json::integer(json, QStringLiteral("fps"));
    return source;
}

// A track must name its file; the other values may be absent, and an absent one stays distinct
// from zero. A missing hostStart means the track never received a sample, which offset() and
// RecordingTracks depend on.
RecordingManifest::Track decodeTrack(const QJsonObject& json)
{
    RecordingManifest::Track track;
    track.file = json::string(json, QStringLiteral("file"));
    track.hostStart = json::optionalNumber(json, QStringLiteral("hostStart"));
    track.appended = json::optionalInteger(json, QStringLiteral("appended"));
    track.dropped = json::optionalInteger(json, QStringLiteral("dropped"));
    track.error = json::optionalString(json, QStringLiteral("error"));
    if (json.contains(QStringLiteral("incidents"))) {
        for (const QJsonObject& incident :
            json::objects(json::array(json, QStringLiteral("incidents")), QStringLiteral("incidents")))
            track.incidents.append({json::number(incident, QStringLiteral("at")),
                json::string(incident, QStringLiteral("what"))});
    }
    return track;
}

// Stops at the first field that fails, so an error names one problem even if there are several.
// Keys that are not asked for here are not kept and would be gone after the manifest is written
// again; a new field therefore needs a line both here and in toJson().
RecordingManifest decodeManifest(const QJsonObject& json)
{
    RecordingManifest manifest;
    manifest.schema = json::integer(json, QStringLiteral("schema"));
    manifest.createdAt = parseDate(json::string(json, QStringLiteral("createdAt")));
    manifest.finished = json::boolean(json, QStringLiteral("finished"));
    manifest.recovered = json::optionalBoolean(json, QStringLiteral("recovered"));
    manifest.source = decodeSource(json::object(json, QStringLiteral("source")));
    const QJsonObject trackObjects = json::object(json, QStringLiteral("tracks"));
    for (auto it = trackObjects.constBegin(); it != trackObjects.constEnd(); ++it) {
        // toObject() would turn a value of another kind into an empty object, and the error would
        // then be about a missing key and not about this track.
        if (!it.value().isObject())
            fail(QStringLiteral("the track “%1” is not an object").arg(it.key()));
        manifest.tracks.insert(it.key(), decodeTrack(it.value().toObject()));
    }
    manifest.events = json::string(json, QStringLiteral("events"));
    manifest.showsPointer = json::optionalBoolean(json, QStringLiteral("showsPointer"));
    manifest.mirrorsCamera = json::optionalBoolean(json, QStringLiteral("mirrorsCamera"));
    manifest.stopReason = json::optionalString(json, QStringLiteral("stopReason"));
    return manifest;
}

} // namespace

// Optional values that are not set are left out and not written as null, which the optional
// readers in decodeManifest() take as absent.
QJsonObject RecordingManifest::toJson() const
{
    QJsonObject src;
    src.insert(QStringLiteral("kind"), source.kind);
    // Widened to qint64 because it holds every uint32_t value, while an int would not: an ID above
    // 2147483647 would turn negative.
    if (source.displayID)
        src.insert(QStringLiteral("displayID"), static_cast<qint64>(*source.displayID));
    if (source.windowID)
        src.insert(QStringLiteral("windowID"), static_cast<qint64>(*source.windowID));
    src.insert(QStringLiteral("captureRect"),
        QJsonArray {pairJson(source.captureRect.x(), source.captureRect.y()),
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
        // An empty list is left out; decodeTrack() gives the same empty list when the key is
        // missing.
        if (!it->incidents.isEmpty()) {
            QJsonArray incidents;
            for (const Incident& incident : it->incidents)
                incidents.append(QJsonObject {{QStringLiteral("at"), incident.at}, {QStringLiteral("what"), incident.what}});
            t.insert(QStringLiteral("incidents"), incidents);
        }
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
    if (stopReason)
        root.insert(QStringLiteral("stopReason"), *stopReason);
    return root;
}

// An error that is already a ManifestDecodingError passes unchanged, so the prefix is not put on
// twice. That handler has to stay ahead of the general one.
RecordingManifest RecordingManifest::fromJson(const QJsonObject& json)
{
    try {
        return decodeManifest(json);
    } catch (const ManifestDecodingError&) {
        throw;
    } catch (const DecodingError& error) {
        throw ManifestDecodingError(prefix + error.message());
    }
}

QByteArray RecordingManifest::encoded() const
{
    return json::encode(toJson());
}

RecordingManifest RecordingManifest::decode(const QByteArray& data)
{
    QJsonObject object;
    try {
        object = json::parseObject(data);
    } catch (const DecodingError& error) {
        throw ManifestDecodingError(prefix + error.message());
    }
    // Stands outside the try block since fromJson() wraps its own errors; the block above covers
    // only text that is not a JSON object.
    return fromJson(object);
}

// project.json comes first, and the recovery file is used only when project.json is absent. A
// project.json that is there but damaged raises its error here and is not replaced by the recovery
// file; RecordingRecovery::recover() handles that case.
RecordingManifest RecordingManifest::read(const QString& bundle)
{
    // Whether a file is there; a folder the user may not look into says so
    // rather than seeming to lack the file.
    const auto present = [&bundle](const QString& path) {
        // The word struct is needed because stat is also the name of the function. The call
        // follows links, so a link whose target is gone counts as absent.
        struct stat status { };
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            return true;
        // errno belongs to the stat() call just above, so nothing that could change it may be put
        // in between. Other failures count as the file being absent.
        if (errno == EACCES)
            throw FileError::reading(bundle, EACCES);
        return false;
    };
    const QString project = BundlePath::of(bundle, projectFile);
    if (present(project))
        return readFrom(project);
    const QString recovery = BundlePath::of(bundle, recoveryFile);
    if (present(recovery))
        return readFrom(recovery);
    // Neither: say what a recording lacks here, not which fallback was tried last.
    const QFileInfo folder(bundle);
    // Asked before isDir(), which is false for a missing path too and would have it reported as a
    // file.
    if (!folder.exists())
        throw FileError::reading(bundle, ENOENT);
    if (!folder.isDir())
        throw FileError(QStringLiteral("\u201C%1\u201D is a file, not a recording folder.").arg(folder.fileName()), ENOTDIR,
            QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    throw FileError(QStringLiteral("\u201C%1\u201D has no project.json, the file that describes a recording and its "
                                   "tracks, so it can't be opened.")
                        .arg(folder.fileName()),
        ENOENT, QStringLiteral("Neither %1 nor %2 is in %3").arg(projectFile, recoveryFile, bundle));
}

RecordingManifest RecordingManifest::readFrom(const QString& file)
{
    QByteArray data;
    try {
        data = json::readFile(file);
    } catch (const FileError& error) {
        // A refusal is raised again for this file's path with the same error number, so callers
        // can still tell it from damage. Other file errors go on as they came.
        if (error.errorNumber() == EACCES || error.errorNumber() == EPERM)
            throw FileError::reading(file, error.errorNumber());
        throw;
    }
    return decode(data);
}

void RecordingManifest::write(const QString& file) const
{
    // The manifest is encoded in full before BundleFile::write() is entered, so an exception from
    // the encoding leaves the file untouched.
    BundleFile::write(file, encoded());
}

// Seconds from the screen's start to this track's, the two being on one host clock: starts of
// 105.2 and 105.0 give 0.2. It is negative for a track that began before the screen and 0 for the
// screen itself. Without both starts there is no common clock, and nothing is returned.
std::optional<double> RecordingManifest::offset(const QString& track) const
{
    const auto it = tracks.constFind(track);
    if (it == tracks.constEnd() || !it->hostStart)
        return std::nullopt;
    const auto screen = tracks.constFind(TrackName::screen);
    if (screen == tracks.constEnd() || !screen->hostStart)
        return std::nullopt;
    return *it->hostStart - *screen->hostStart;
}

// The file name comes out of the manifest, so it goes through BundlePath::readable() and is not
// simply joined to the folder. An unlisted track gives nothing, and probed() reports that as
// unreadable.
std::optional<QString> RecordingManifest::trackPath(const QString& bundle, const QString& track) const
{
    const auto it = tracks.constFind(track);
    if (it == tracks.constEnd())
        return std::nullopt;
    return BundlePath::readable(bundle, it->file);
}

std::optional<QString> RecordingManifest::eventsPath(const QString& bundle) const
{
    return BundlePath::readable(bundle, events);
}

} // namespace orlentis
