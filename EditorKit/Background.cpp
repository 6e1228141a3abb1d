/*
 * Describes a background as plain values: a fill tagged by kind, a few numbers for spacing and
 * effects, and an aspect that shapes the canvas. Fills are built through the factories, which set
 * the members their kind uses; equality, hashing and JSON then branch on the kind and look at just
 * those members. Preset lists are built on first use and shared afterwards. Geometry is derived on
 * demand from a rectangle or source size passed in, so nothing here depends on an earlier call.
 * Reading JSON mirrors writing it, and the two must change together.
 */
#include "EditorKit/Background.h"

#include "OrlentisCore/RawValues.h"
#include "RecordingBundle/JsonCoding.h"

#include <QDir>
#include <array>
#include <cmath>
#include <numbers>

namespace orlentis {
namespace {

using Aspect = Background::Aspect;
// One table serves both directions: rawValue writes from it and fromJson reads through it. The
// strings are the stored form, so rewording one changes what saved documents contain.
constexpr auto aspects = rawValues<Aspect>(std::pair {Aspect::auto_, "Auto"}, std::pair {Aspect::wide, "16:9"},
    std::pair {Aspect::portrait, "9:16"}, std::pair {Aspect::square, "1:1"}, std::pair {Aspect::tall, "4:5"});

// These names must match the keys Fill::toJson writes. Fill::fromJson treats whatever is not one
// of the first three as an image, so a new name needs its own branch there.
const QStringList fillCases = {"none", "solid", "gradient", "image"};

// Keeps the presets alike in everything but their fill: padding 0.06, corner radius 0.02, shadow
// 0.5 and no blur. With auto_ the canvas stays the size of the source.
Background preset(Background::Fill fill)
{
    return Background(std::move(fill), 0.06, 0.02, 0.5, 0, Background::Aspect::auto_);
}

} // namespace

QJsonObject RGBA::toJson() const
{
    return {{"red", red}, {"green", green}, {"blue", blue}, {"alpha", alpha}};
}

RGBA RGBA::fromJson(const QJsonObject& object)
{
    // No channel has a fallback here, alpha included, so a colour is expected to carry all four.
    return RGBA(json::number(object, "red"), json::number(object, "green"), json::number(object, "blue"),
        json::number(object, "alpha"));
}

size_t qHash(const RGBA& c, size_t seed) { return qHashMulti(seed, c.red, c.green, c.blue, c.alpha); }

Background::Fill Background::Fill::solid(RGBA color)
{
    Fill fill;
    fill.kind = Kind::solid;
    fill.color = color;
    return fill;
}

Background::Fill Background::Fill::gradient(RGBA start, RGBA end, double angle)
{
    Fill fill;
    fill.kind = Kind::gradient;
    // The start colour shares its member with the colour of a solid fill; kind tells which meaning
    // applies.
    fill.color = start;
    fill.endColor = end;
    fill.angle = angle;
    return fill;
}

Background::Fill Background::Fill::image(QString path)
{
    Fill fill;
    fill.kind = Kind::image;
    fill.path = std::move(path);
    return fill;
}

// Compares just the members the kind uses, so two solid fills of one colour are equal whatever
// their endColor, angle or path hold. Angles are compared as numbers: 0 and 360 degrees count as
// different although they point the same way.
bool Background::Fill::operator==(const Fill& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::none:
        return true;
    case Kind::solid:
        return color == other.color;
    case Kind::gradient:
        return color == other.color && endColor == other.endColor && angle == other.angle;
    case Kind::image:
        return path == other.path;
    }
    return false;
}

// Must mix in no member that operator== ignores for the kind, or equal fills could hash
// differently and be lost in a QHash or QSet. The kind goes in as well, to tell a solid fill from
// a gradient starting in the same colour.
size_t qHash(const Background::Fill& fill, size_t seed)
{
    switch (fill.kind) {
    case Background::Fill::Kind::none:
        return qHashMulti(seed, int(fill.kind));
    case Background::Fill::Kind::solid:
        return qHashMulti(seed, int(fill.kind), fill.color);
    case Background::Fill::Kind::gradient:
        return qHashMulti(seed, int(fill.kind), fill.color, fill.endColor, fill.angle);
    case Background::Fill::Kind::image:
        return qHashMulti(seed, int(fill.kind), fill.path);
    }
    return seed;
}

// Gives the start and end points for drawing the gradient, or nothing for other kinds. In a 200 by
// 100 rectangle at the origin, 45 degrees gives a half length of about 106, so the line runs from
// (25, -25) to (175, 125). The ends may therefore lie outside the rectangle.
std::optional<std::pair<QPointF, QPointF>> Background::Fill::gradientLine(const QRectF& rect) const
{
    if (kind != Kind::gradient)
        return std::nullopt;
    const double theta = angle * std::numbers::pi / 180;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // Half the length of the line through the centre that reaches the two
    // corners it points at, so those corners get the pure end colours.
    const double half = (std::abs(c) * rect.width() + std::abs(s) * rect.height()) * 0.5;
    const QPointF middle = rect.center();
    // The half length is never negative for a normal rectangle, so the signs of c and s alone set
    // the direction: at 180 degrees c is -1 and the start lands on the right.
    return std::make_pair(QPointF(middle.x() - c * half, middle.y() - s * half),
        QPointF(middle.x() + c * half, middle.y() + s * half));
}

QJsonObject Background::Fill::toJson() const
{
    // The single key names the kind and its object holds the values. A fill of kind none still
    // writes an empty object, because fromJson asks for an object under the name whichever case it
    // is.
    switch (kind) {
    case Kind::none:
        return {{"none", QJsonObject()}};
    case Kind::solid:
        return {{"solid", QJsonObject {{"_0", color.toJson()}}}};
    case Kind::gradient:
        return {{"gradient", QJsonObject {{"_0", color.toJson()}, {"_1", endColor.toJson()}, {"angle", angle}}}};
    case Kind::image:
        return {{"image", QJsonObject {{"_0", path}}}};
    }
    return {};
}

Background::Fill Background::Fill::fromJson(const QJsonObject& object)
{
    const QString name = json::singleCase(object, fillCases);
    const QJsonObject payload = json::object(object, name);
    if (name == QLatin1String("none"))
        return none();
    if (name == QLatin1String("solid"))
        return solid(RGBA::fromJson(json::object(payload, "_0")));
    if (name == QLatin1String("gradient"))
        return gradient(RGBA::fromJson(json::object(payload, "_0")), RGBA::fromJson(json::object(payload, "_1")),
            json::number(payload, "angle"));
    // Reached for "image", the one name in fillCases not handled above.
    return image(json::string(payload, "_0"));
}

Background::Background(Fill fill, double padding, double cornerRadius, double shadow, double blur, Aspect aspect)
    : fill(std::move(fill))
    , padding(padding)
    , cornerRadius(cornerRadius)
    , shadow(shadow)
    , blur(blur)
    , aspect(aspect)
{
}

const Background& Background::none()
{
    static const Background value;
    return value;
}

const QList<std::pair<QString, Background>>& Background::gradientPresets()
{
    // Each gradient lists its start colour, end colour and angle in degrees.
    static const QList<std::pair<QString, Background>> list = {
        {"Sunset", preset(Fill::gradient({0.98, 0.45, 0.42, 1}, {0.99, 0.75, 0.45, 1}, 45))},
        {"Ocean", preset(Fill::gradient({0.13, 0.36, 0.86, 1}, {0.33, 0.78, 0.93, 1}, 60))},
        {"Grape", preset(Fill::gradient({0.42, 0.24, 0.85, 1}, {0.93, 0.35, 0.64, 1}, 30))},
        {"Mint", preset(Fill::gradient({0.2, 0.7, 0.55, 1}, {0.7, 0.92, 0.6, 1}, 75))},
        {"Peach", preset(Fill::gradient({1, 0.7, 0.6, 1}, {1, 0.88, 0.75, 1}, 90))},
        {"Lagoon", preset(Fill::gradient({0.05, 0.55, 0.6, 1}, {0.45, 0.9, 0.8, 1}, 20))},
        {"Night", preset(Fill::gradient({0.08, 0.09, 0.2, 1}, {0.3, 0.2, 0.45, 1}, 60))},
        {"Candy", preset(Fill::gradient({0.98, 0.55, 0.8, 1}, {0.6, 0.7, 1, 1}, 15))},
    };
    return list;
}

const QList<std::pair<QString, Background>>& Background::colorPresets()
{
    static const QList<std::pair<QString, Background>> list = {
        {"Graphite", preset(Fill::solid({0.16, 0.17, 0.19, 1}))},
        {"Paper", preset(Fill::solid({0.95, 0.95, 0.94, 1}))},
        {"Black", preset(Fill::solid({0, 0, 0, 1}))},
        {"White", preset(Fill::solid({1, 1, 1, 1}))},
        {"Sky", preset(Fill::solid({0.55, 0.75, 0.98, 1}))},
        {"Sage", preset(Fill::solid({0.62, 0.75, 0.62, 1}))},
        {"Sand", preset(Fill::solid({0.93, 0.85, 0.7, 1}))},
        {"Coral", preset(Fill::solid({0.97, 0.5, 0.45, 1}))},
    };
    return list;
}

const QList<std::pair<QString, Background>>& Background::presets()
{
    // Gradients take indexes 0 to 7 and solid colours 8 to 15. Calling the functions, rather than
    // using global lists, ensures both parts are built before they are joined.
    static const QList<std::pair<QString, Background>> list = gradientPresets() + colorPresets();
    return list;
}

// A fixed aspect keeps the source's shorter side as the canvas's shorter side and derives the
// other from it. A 1920 by 1080 source becomes 1080 by 1920 for portrait, 1080 by 1350 for tall
// and 1080 by 1080 for square. Results are not rounded to whole pixels.
QSizeF Background::canvasSize(const QSizeF& source) const
{
    const double shorter = std::min(source.width(), source.height());
    switch (aspect) {
    case Aspect::auto_:
        return source;
    case Aspect::wide:
        return {shorter * 1.7777777777777777, shorter};
    case Aspect::portrait:
        return {shorter, shorter / 0.5625};
    case Aspect::square:
        return {shorter, shorter};
    case Aspect::tall:
        return {shorter, shorter / 0.8};
    }
    return source;
}

// Leaves an absolute path alone and joins any other to the bundle without doubling the slash:
// "a.png" in "/x/b" or "/x/b/" gives "/x/b/a.png". Only text is handled; the disk is not
// consulted.
QString Background::imagePath(const QString& path, const QString& bundle)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return bundle.endsWith(QLatin1Char('/')) ? bundle + path : bundle + QLatin1Char('/') + path;
}

QJsonObject Background::toJson() const
{
    return {
        {"fill", fill.toJson()},
        {"padding", padding},
        {"cornerRadius", cornerRadius},
        {"shadow", shadow},
        {"blur", blur},
        {"aspect", rawValue(aspect)},
    };
}

Background Background::fromJson(const QJsonObject& object)
{
    Background result;
    result.fill = Fill::fromJson(json::object(object, "fill"));
    result.padding = json::number(object, "padding");
    result.cornerRadius = json::number(object, "cornerRadius");
    result.shadow = json::number(object, "shadow");
    // Blur and aspect are given fallbacks, no blur and auto_, while the other values are asked for
    // without one.
    result.blur = json::number(object, "blur", 0);
    result.aspect = json::rawValue(aspects, object, "aspect", Aspect::auto_);
    return result;
}

size_t qHash(const Background& b, size_t seed)
{
    return qHashMulti(seed, b.fill, b.padding, b.cornerRadius, b.shadow, b.blur, int(b.aspect));
}

QList<Background::Aspect> allAspects() { return aspects.allCases(); }
QString rawValue(Background::Aspect aspect) { return aspects.raw(aspect); }

// Width divided by height, or nothing for auto_, which has no shape of its own. canvasSize repeats
// these ratios as its own numbers, so a changed or added aspect has to be edited in both places.
std::optional<double> ratio(Background::Aspect aspect)
{
    switch (aspect) {
    case Background::Aspect::auto_:
        return std::nullopt;
    case Background::Aspect::wide:
        return 16.0 / 9.0;
    case Background::Aspect::portrait:
        return 0.5625;
    case Background::Aspect::square:
        return 1;
    case Background::Aspect::tall:
        return 0.8;
    }
    return std::nullopt;
}

} // namespace orlentis
