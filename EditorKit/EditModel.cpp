// The edit document's values, their JSON form and the edit.json file.
#include "EditorKit/EditModel.h"

#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/RawValues.h"
#include "OrlentisCore/RegularFile.h"
#include "RecordingBundle/BundleFile.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/JsonCoding.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

using ClickEffect = EditModel::PointerStyle::ClickEffect;
using Position = CameraLayout::Position;

constexpr auto clickEffects = rawValues<ClickEffect>(
    std::pair {ClickEffect::none, "none"}, std::pair {ClickEffect::ripple, "ripple"},
    std::pair {ClickEffect::highlight, "highlight"});

// These strings are the stored form of the position; toJson and fromJson both go through this
// table.
constexpr auto positions = rawValues<Position>(std::pair {Position::topLeft, "topLeft"},
    std::pair {Position::topRight, "topRight"}, std::pair {Position::bottomLeft, "bottomLeft"},
    std::pair {Position::bottomRight, "bottomRight"}, std::pair {Position::custom, "custom"});

QJsonObject pointJson(const NormalizedPoint& point) { return {{"x", point.x}, {"y", point.y}}; }

NormalizedPoint pointFromJson(const QJsonObject& object)
{
    return {json::number(object, "x"), json::number(object, "y")};
}

template <typename T>
QJsonArray jsonArray(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return array;
}

// `noun` names the entries in the refusal of a list longer than `maximum`.
template <typename T>
QList<T> listFromJson(const QJsonObject& object, const QString& key, qsizetype maximum, const char* noun)
{
    const QJsonArray array = json::array(object, key);
    // Checked before memory is reserved or an entry is decoded, so an overlong list costs no more
    // than its parsed array. A list of exactly the maximum is accepted.
    if (array.size() > maximum) {
        // The message is in English, so its numbers are grouped the English way whatever the
        // user's locale: 12000 reads as 12,000.
        const QLocale english(QLocale::English);
        throw DecodingError(QStringLiteral("The edit holds %1 %2, more than the %3 an edit can hold.")
                                .arg(english.toString(array.size()), QLatin1String(noun), english.toString(maximum)));
    }
    QList<T> values;
    values.reserve(array.size());
    for (const QJsonObject& element : json::objects(array, key))
        values.append(T::fromJson(element));
    return values;
}

} // namespace

// --- SourceRange ------------------------------------------------------------

// A speed no later step can trip over: inside the editable range, and 1 for
// a value that is not a number at all.
double SourceRange::sanitizedSpeed(double speed)
{
    // Has to come before the clamp: comparisons with NaN are false, so std::clamp would hand it
    // straight back. Infinities need no such test, as they clamp to the ends of the range.
    if (std::isnan(speed))
        return 1;
    return std::clamp(speed, SourceRange::speedRange.lower, SourceRange::speedRange.upper);
}

double SourceRange::outputDuration() const
{
    // Time shrinks as speed grows: seconds 2 to 8 at speed 2 last 3 seconds. The floor of 0.01
    // avoids dividing by zero or a negative speed, and NaN lands on it too because the comparison
    // fails. One second at speed 0 thus counts as 100.
    return (end - start) / (speed > 0.01 ? speed : 0.01);
}

QJsonObject SourceRange::toJson() const
{
    QJsonObject object {{"start", start}, {"end", end}};
    // Normal speed is left out, and fromJson supplies 1 when the key is missing, so the value
    // survives a round trip.
    if (speed != 1)
        object.insert("speed", speed);
    return object;
}

SourceRange SourceRange::fromJson(const QJsonObject& object)
{
    // The speed is passed on as read. EditModel::fromJson applies sanitizedSpeed to its segments
    // once the whole list has been decoded.
    return SourceRange(json::number(object, "start"), json::number(object, "end"), json::number(object, "speed", 1));
}

size_t qHash(const SourceRange& r, size_t seed) { return qHashMulti(seed, r.start, r.end, r.speed); }

// --- CameraLayout -------------------------------------------------------------

CameraLayout::CameraLayout(bool visible, double size, double roundness, bool mirror, Position position,
    NormalizedPoint center, bool hideWhenZoomed)
    : visible(visible)
    , size(size)
    , roundness(roundness)
    , mirror(mirror)
    , position(position)
    , center(center)
    , hideWhenZoomed(hideWhenZoomed)
{
}

// Places a square in a canvas whose y axis points up, so the top corners have the larger y. On a
// 1920 by 1080 canvas with size 0.2 the side is 216 and the margin 32.4, which puts topLeft at
// (32.4, 831.6) and bottomRight at (1671.6, 32.4).
QRectF CameraLayout::rect(const QSizeF& canvas) const
{
    const double width = canvas.width();
    const double height = canvas.height();
    const double shorter = std::min(width, height);
    // A size above 1 acts as 1, so the square never outgrows the shorter side of the canvas.
    const double side = std::min(shorter, shorter * size);
    const double margin = 0.03 * shorter;
    switch (position) {
    case Position::topLeft:
        return {margin, height - margin - side, side, side};
    case Position::topRight:
        return {width - margin - side, height - margin - side, side, side};
    case Position::bottomLeft:
        return {margin, margin, side, side};
    case Position::bottomRight:
        return {width - margin - side, margin, side, side};
    case Position::custom:
        break;
    }
    // Raised to 0 first, then lowered: a bubble wider than the canvas keeps
    // its left edge at W − side, as the bottom-up formula asks.
    double left = width * center.x - side / 2;
    if (left <= 0)
        left = 0;
    if (left > width - side)
        left = width - side;
    // Unlike the result, center.y is counted downwards from the top edge, so the limits are
    // applied in that direction and the value is flipped on return. With side 216 on a 1920 by
    // 1080 canvas, a center of (1, 0) gives left 1812, lowered to 1704, and top -108, raised to 0.
    // The square then sits at (1704, 864), against the top right corner.
    double top = height * center.y - side / 2;
    if (top <= 0)
        top = 0;
    if (top > height - side)
        top = height - side;
    return {left, height - top - side, side, side};
}

QJsonObject CameraLayout::toJson() const
{
    return {
        {"visible", visible},
        {"size", size},
        {"roundness", roundness},
        {"mirror", mirror},
        {"position", rawValue(position)},
        {"center", pointJson(center)},
        {"hideWhenZoomed", hideWhenZoomed},
    };
}

CameraLayout CameraLayout::fromJson(const QJsonObject& object)
{
    // An untouched instance supplies the fallbacks, so a document lacking a key gets the same
    // value as a newly made layout, and the defaults are stated in one place.
    const CameraLayout defaults;
    CameraLayout camera;
    camera.visible = json::boolean(object, "visible", defaults.visible);
    camera.size = json::number(object, "size", defaults.size);
    camera.roundness = json::number(object, "roundness", defaults.roundness);
    camera.mirror = json::boolean(object, "mirror", defaults.mirror);
    camera.position = json::rawValue(positions, object, "position", defaults.position);
    // Without a center the default stays. When one is present, both x and y are asked for without
    // a fallback.
    if (auto center = json::optionalObject(object, "center"))
        camera.center = pointFromJson(*center);
    camera.hideWhenZoomed = json::boolean(object, "hideWhenZoomed", defaults.hideWhenZoomed);
    return camera;
}

size_t qHash(const CameraLayout& c, size_t seed)
{
    return qHashMulti(seed, c.visible, c.size, c.roundness, c.mirror, int(c.position), c.center, c.hideWhenZoomed);
}

QString rawValue(CameraLayout::Position position) { return positions.raw(position); }

// --- AudioClip, AudioEdit, CaptionStyle ------------------------------------

AudioClip::AudioClip(QUuid id, QString file, QString name, double start, double duration, double volume)
    : id(id)
    , file(std::move(file))
    , name(std::move(name))
    , start(start)
    , duration(duration)
    , volume(volume)
{
}

QJsonObject AudioClip::toJson() const
{
    return {
        {"id", json::uuidString(id)},
        {"file", file},
        {"name", name},
        {"start", start},
        {"duration", duration},
        {"volume", volume},
    };
}

AudioClip AudioClip::fromJson(const QJsonObject& object)
{
    // No clip value has a fallback, in contrast to the camera and pointer settings.
    return AudioClip(json::uuid(object, "id"), json::string(object, "file"), json::string(object, "name"),
        json::number(object, "start"), json::number(object, "duration"), json::number(object, "volume"));
}

size_t qHash(const AudioClip& c, size_t seed)
{
    return qHashMulti(seed, c.id, c.file, c.name, c.start, c.duration, c.volume);
}

AudioEdit::AudioEdit(double volume, QList<SourceRange> mutes, QList<AudioClip> clips)
    : volume(volume)
    , mutes(std::move(mutes))
    , clips(std::move(clips))
{
}

QJsonObject AudioEdit::toJson() const
{
    return {{"volume", volume}, {"mutes", jsonArray(mutes)}, {"clips", jsonArray(clips)}};
}

AudioEdit AudioEdit::fromJson(const QJsonObject& object)
{
    // Muted stretches are stored as SourceRange values and share the segments' limit. Added sounds
    // share the limit of the zooms, so changing maximumZooms moves both.
    return AudioEdit(json::number(object, "volume"),
        listFromJson<SourceRange>(object, "mutes", EditModel::maximumSegments, "muted stretches"),
        listFromJson<AudioClip>(object, "clips", EditModel::maximumZooms, "added sounds"));
}

size_t qHash(const AudioEdit& a, size_t seed)
{
    // The order of the lists counts: the same clips in another order normally give another hash.
    return qHashMulti(seed, a.volume, qHashRange(a.mutes.begin(), a.mutes.end()),
        qHashRange(a.clips.begin(), a.clips.end()));
}

QJsonObject CaptionStyle::toJson() const { return {{"enabled", enabled}, {"scale", scale}}; }

CaptionStyle CaptionStyle::fromJson(const QJsonObject& object)
{
    // Both values are asked for without a fallback. A document with no captions at all is handled
    // by EditModel::fromJson, which then keeps its defaults.
    return CaptionStyle(json::boolean(object, "enabled"), json::number(object, "scale"));
}

size_t qHash(const CaptionStyle& c, size_t seed) { return qHashMulti(seed, c.enabled, c.scale); }

// --- PointerStyle -------------------------------------------------------------

EditModel::PointerStyle::PointerStyle(bool visible, double scale, double smoothing, ClickEffect clickEffect,
    bool hideWhenIdle)
    : visible(visible)
    , scale(scale)
    , smoothing(smoothing)
    , clickEffect(clickEffect)
    , hideWhenIdle(hideWhenIdle)
{
}

QJsonObject EditModel::PointerStyle::toJson() const
{
    return {
        {"visible", visible},
        {"scale", scale},
        {"smoothing", smoothing},
        {"clickEffect", rawValue(clickEffect)},
        {"hideWhenIdle", hideWhenIdle},
    };
}

EditModel::PointerStyle EditModel::PointerStyle::fromJson(const QJsonObject& object)
{
    // As with the camera, a default instance provides the value for each missing key.
    const PointerStyle defaults;
    return PointerStyle(json::boolean(object, "visible", defaults.visible),
        json::number(object, "scale", defaults.scale), json::number(object, "smoothing", defaults.smoothing),
        json::rawValue(clickEffects, object, "clickEffect", defaults.clickEffect),
        json::boolean(object, "hideWhenIdle", defaults.hideWhenIdle));
}

size_t qHash(const EditModel::PointerStyle& p, size_t seed)
{
    return qHashMulti(seed, p.visible, p.scale, p.smoothing, int(p.clickEffect), p.hideWhenIdle);
}

QList<ClickEffect> allClickEffects() { return clickEffects.allCases(); }
QString rawValue(ClickEffect effect) { return clickEffects.raw(effect); }

// Separate from rawValue, whose strings are stored, so the wording here can change without
// affecting saved edits. An effect matching no case gives an empty string.
QString title(ClickEffect effect)
{
    switch (effect) {
    case ClickEffect::none:
        return QStringLiteral("None");
    case ClickEffect::ripple:
        return QStringLiteral("Ripple");
    case ClickEffect::highlight:
        return QStringLiteral("Highlight");
    }
    return {};
}

// --- EditModel ----------------------------------------------------------------

EditModel::EditModel(double sourceDuration, bool showsPointer, Background background)
    : sourceDuration(sourceDuration)
    , segments {SourceRange(0, sourceDuration, 1)}
    , background(std::move(background))
{
    // A new edit starts as one segment covering the whole source at normal speed. Visibility is
    // set here so that the rest of the pointer style keeps its defaults.
    pointer.visible = showsPointer;
}

QJsonObject EditModel::toJson() const
{
    // Each part is written even when it equals its default, so a saved edit does not shift if a
    // default changes later. The exception lies inside SourceRange, which omits a speed of 1.
    return {
        {"schema", schema},
        {"sourceDuration", sourceDuration},
        {"segments", jsonArray(segments)},
        {"pointer", pointer.toJson()},
        {"background", background.toJson()},
        {"camera", camera.toJson()},
        {"audio", audio.toJson()},
        {"captions", captions.toJson()},
        {"zooms", jsonArray(zooms)},
    };
}

// Builds on a default edit and replaces the parts the document holds. The source duration and the
// segments are asked for without a fallback, a missing schema counts as 1, and the remaining parts
// may be absent.
EditModel EditModel::fromJson(const QJsonObject& object)
{
    EditModel edit;
    edit.schema = json::integer(object, "schema", 1);
    edit.sourceDuration = json::number(object, "sourceDuration");
    edit.segments = listFromJson<SourceRange>(object, "segments", maximumSegments, "segments");
    // Corrects the speeds in place, so later steps and the next save see only values inside the
    // editable range.
    for (SourceRange& segment : edit.segments)
        segment.speed = SourceRange::sanitizedSpeed(segment.speed);
    if (auto pointer = json::optionalObject(object, "pointer"))
        edit.pointer = PointerStyle::fromJson(*pointer);
    // Set explicitly, so a document without a background gets none, whatever a default edit starts
    // with.
    edit.background = Background::none();
    if (auto background = json::optionalObject(object, "background"))
        edit.background = Background::fromJson(*background);
    if (auto camera = json::optionalObject(object, "camera"))
        edit.camera = CameraLayout::fromJson(*camera);
    if (auto audio = json::optionalObject(object, "audio"))
        edit.audio = AudioEdit::fromJson(*audio);
    if (auto captions = json::optionalObject(object, "captions"))
        edit.captions = CaptionStyle::fromJson(*captions);
    // listFromJson has no fallback for its array, so a missing or null list must be caught here;
    // the zooms then stay as the default edit has them.
    if (object.contains("zooms") && !object.value("zooms").isNull())
        edit.zooms = listFromJson<ZoomSegment>(object, "zooms", maximumZooms, "zooms");
    return edit;
}

namespace {

// Shared by decode and read, so an oversized edit is refused in the same words whether it was
// caught in memory or on disk.
DecodingError oversized(qint64 size)
{
    return DecodingError(QStringLiteral("The edit file is %1; edit files of up to %2 are read.")
                             .arg(formatByteCount(size), formatByteCount(EditModel::maximumFileSize)));
}

} // namespace

EditModel EditModel::decode(const QByteArray& data)
{
    // Comes before parsing, and also covers data that did not pass through read. A document of
    // exactly the maximum size is accepted.
    if (data.size() > maximumFileSize)
        throw oversized(data.size());
    return fromJson(json::parseObject(data));
}

QByteArray EditModel::encode() const
{
    return json::encode(toJson());
}

EditModel EditModel::read(const QString& bundle)
{
    // Not even read into memory when it is larger than any edit.
    QByteArray data;
    // Only the size error is translated, into the DecodingError that decode would throw. Other
    // file errors pass through unchanged, so a caller can tell an unreadable file from an
    // unacceptable one.
    try {
        data = json::readFile(BundlePath::of(bundle, RecordingManifest::editFile), maximumFileSize);
    } catch (const FileTooLargeError& error) {
        throw oversized(error.size());
    }
    return decode(data);
}

// Collects the names as the document stores them, without resolving them against a bundle. The
// fill's kind is checked first, because a path held by another kind of fill is not in use. Two
// clips playing the same file yield one name, and the order of first appearance is kept.
QStringList EditModel::files() const
{
    QStringList names;
    if (background.fill.kind == Background::Fill::Kind::image && !background.fill.path.isEmpty())
        names.append(background.fill.path);
    for (const AudioClip& clip : audio.clips)
        names.append(clip.file);
    names.removeDuplicates();
    return names;
}

// For callers that only need to know whether there is a usable edit; the reason for a failure is
// dropped, and read is the one to call when it matters. Exceptions of other types still get out.
std::optional<EditModel> EditModel::load(const QString& bundle)
{
    try {
        return read(bundle);
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const FileError&) {
        return std::nullopt; // missing, unreadable or not a regular file
    }
}

void EditModel::save(const QString& bundle) const
{
    // The JSON is complete before write is called, so a failure while encoding leaves the existing
    // file as it was. Errors from writing are not caught here, unlike those in load.
    BundleFile::write(BundlePath::of(bundle, RecordingManifest::editFile), encode());
}

// Mixes in everything toJson writes, the lists in order, through the hashes of the parts. A value
// that equality ignores must stay out, or equal edits could hash differently.
size_t qHash(const EditModel& e, size_t seed)
{
    return qHashMulti(seed, e.schema, e.sourceDuration, qHashRange(e.segments.begin(), e.segments.end()), e.pointer,
        e.background, e.camera, e.audio, e.captions, qHashRange(e.zooms.begin(), e.zooms.end()));
}

} // namespace orlentis
