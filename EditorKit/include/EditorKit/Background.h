// What the recorded screen picture sits on in an edited video: the fill
// (nothing, a colour, a gradient, an image file), padding, corners, shadow,
// blur and the canvas aspect; its named presets, JSON form and the geometry of
// a gradient fill. Drawing it is the compositor's work.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>

namespace orlentis {

// A colour as four fractions 0…1 (not clamped here).
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    RGBA() = default;
    RGBA(double red, double green, double blue, double alpha)
        : red(red)
        , green(green)
        , blue(blue)
        , alpha(alpha)
    {
    }

    bool operator==(const RGBA&) const = default;

    QJsonObject toJson() const;
    static RGBA fromJson(const QJsonObject& object); // throws DecodingError
};

size_t qHash(const RGBA& color, size_t seed = 0);

struct Background {
    struct Fill {
        enum class Kind { none,
            solid,
            gradient,
            image };

        Kind kind = Kind::none;
        RGBA color; // solid; the start colour of a gradient
        RGBA endColor; // gradient
        double angle = 0; // gradient, degrees: 0 runs left to right, 90 bottom to top
        QString path; // image: absolute when it begins with "/", else inside the bundle

        static Fill none() { return {}; }
        static Fill solid(RGBA color);
        static Fill gradient(RGBA start, RGBA end, double angle);
        static Fill image(QString path);

        // The same case with equal payloads; the other fields do not count.
        bool operator==(const Fill& other) const;

        // For a gradient: the two points of its line across `rect`, whose
        // ends get the pure start and end colours. The line runs through the
        // rectangle's centre, y growing upward; nothing for other fills.
        std::optional<std::pair<QPointF, QPointF>> gradientLine(const QRectF& rect) const;

        QJsonObject toJson() const;
        static Fill fromJson(const QJsonObject& object); // throws DecodingError
    };

    // `auto` is spelled auto_ in C++; its raw value is "Auto".
    enum class Aspect { auto_,
        wide,
        portrait,
        square,
        tall };

    Fill fill;
    double padding = 0; // fraction of the canvas's shorter side
    double cornerRadius = 0; // fraction of the shorter side of the picture's rectangle
    double shadow = 0; // opacity of the drop shadow, 0…1
    double blur = 0; // Gaussian sigma = blur × 0.04 × the canvas's longer side
    Aspect aspect = Aspect::auto_;

    Background() = default;
    Background(Fill fill, double padding, double cornerRadius, double shadow, double blur, Aspect aspect);

    bool operator==(const Background&) const = default;

    static const Background& none();
    static const QList<std::pair<QString, Background>>& gradientPresets();
    static const QList<std::pair<QString, Background>>& colorPresets();
    static const QList<std::pair<QString, Background>>& presets();

    bool isNone() const { return fill.kind == Fill::Kind::none; }

    // The output canvas for a source picture of `source` pixels; no rounding.
    QSizeF canvasSize(const QSizeF& source) const;

    // The file of an image fill: an absolute path as it is, any other path
    // inside the bundle folder. The file is not checked.
    static QString imagePath(const QString& path, const QString& bundle);

    QJsonObject toJson() const;
    static Background fromJson(const QJsonObject& object); // throws DecodingError
};

size_t qHash(const Background::Fill& fill, size_t seed = 0);
size_t qHash(const Background& background, size_t seed = 0);

QList<Background::Aspect> allAspects();
QString rawValue(Background::Aspect aspect); // also its title: "Auto", "16:9", …
// Width ÷ height; nothing for auto.
std::optional<double> ratio(Background::Aspect aspect);

} // namespace orlentis
