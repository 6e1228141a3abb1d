// Background values: decoding of the background object, presets, canvas
// sizes, image locations and the gradient line.
#include "EditorKit/Background.h"
#include "RecordingBundle/JsonCoding.h"
#include "EditorKit/testing/Printing.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>

using namespace orlentis;

namespace {

// Checks Background from its JSON form to the geometry derived from it. The decoding tests feed
// JSON text through decode, and failure turns a rejected text into its error message so that it
// can be compared like a value. The remaining tests pin the preset tables, the canvas size for
// each aspect, the resolving of image paths and the ends of the gradient line. The tests share no
// state, so they can run in any order.
Background decode(const char* text)
{
    return Background::fromJson(json::parseObject(QByteArray(text)));
}

// Returns a marker text when decoding succeeds, so a test can ask for a certain message or just
// for anything but the marker. Only DecodingError is caught; another exception escapes and fails
// the test.
QString failure(const char* text)
{
    try {
        decode(text);
    } catch (const DecodingError& error) {
        return error.message();
    }
    return QStringLiteral("<readable>");
}

TEST(BackgroundTest, DecodesEveryFill)
{
    EXPECT_EQ(decode(R"({"fill": {"none": {}}, "padding": 0.1, "cornerRadius": 0, "shadow": 0})").fill,
        Background::Fill::none());
    // The unknown key "other" beside "solid" is ignored: only known fill names count towards the
    // one that is allowed.
    EXPECT_EQ(decode(R"({"fill": {"solid": {"_0": {"red": 1, "green": 0.5, "blue": 0, "alpha": 1}}, "other": 2},
        "padding": 0, "cornerRadius": 0, "shadow": 0})")
                  .fill,
        Background::Fill::solid({1, 0.5, 0, 1}));
    // The four numbers after the fill all differ, so two fields swapped in decoding would show up
    // in the comparison.
    const Background gradient = decode(R"({"fill": {"gradient": {"_0": {"red": 1, "green": 0, "blue": 0, "alpha": 1},
        "_1": {"red": 0, "green": 0, "blue": 1, "alpha": 0.5}, "angle": 45}},
        "padding": 0.06, "cornerRadius": 0.02, "shadow": 0.5, "blur": 0.3, "aspect": "9:16"})");
    EXPECT_EQ(gradient, Background(Background::Fill::gradient({1, 0, 0, 1}, {0, 0, 1, 0.5}, 45), 0.06, 0.02, 0.5, 0.3, Background::Aspect::portrait));
    // The relative path is kept as written; joining it to a bundle is left to imagePath.
    EXPECT_EQ(decode(R"({"fill": {"image": {"_0": "backgrounds/a.png"}}, "padding": 0, "cornerRadius": 0, "shadow": 0})").fill,
        Background::Fill::image("backgrounds/a.png"));
}

TEST(BackgroundTest, MissingBlurAndAspectAreFilledInAndWritten)
{
    const Background background = decode(R"({"fill": {"none": {}}, "padding": 0.2, "cornerRadius": 0.1, "shadow": 0.3})");
    EXPECT_EQ(background.blur, 0);
    EXPECT_EQ(background.aspect, Background::Aspect::auto_);
    // Padding, corners and shadow are all above zero here, yet the background still counts as
    // none.
    EXPECT_TRUE(background.isNone());
    const QJsonObject written = background.toJson();
    // The fallback of -1 is returned for a missing key, so this passes only if the blur is really
    // written out, even at its default of 0.
    EXPECT_EQ(written.value("blur").toDouble(-1), 0);
    EXPECT_EQ(written.value("aspect").toString(), QStringLiteral("Auto"));
    EXPECT_EQ(Background::fromJson(written), background);
}

TEST(BackgroundTest, UnreadableObjects)
{
    const QString invalidKeys = QStringLiteral("Invalid number of keys found, expected one.");
    // An empty fill and one naming two known kinds must give the same message, as exactly one is
    // expected.
    EXPECT_EQ(failure(R"({"fill": {}, "padding": 0, "cornerRadius": 0, "shadow": 0})"), invalidKeys);
    EXPECT_EQ(failure(R"({"fill": {"none": {}, "solid": {"_0": {"red": 1, "green": 1, "blue": 1, "alpha": 1}}},
        "padding": 0, "cornerRadius": 0, "shadow": 0})"),
        invalidKeys);
    // The first three texts leave out padding, corner radius and shadow in turn, and the fourth
    // the fill. Then come a colour without alpha, a gradient without its second colour, an image
    // without a path, and an unknown aspect, which is an error although a missing one is not.
    const char* unreadable[] = {
        R"({"fill": {"none": {}}, "cornerRadius": 0, "shadow": 0})",
        R"({"fill": {"none": {}}, "padding": 0, "shadow": 0})",
        R"({"fill": {"none": {}}, "padding": 0, "cornerRadius": 0})",
        R"({"padding": 0, "cornerRadius": 0, "shadow": 0})",
        R"({"fill": {"solid": {"_0": {"red": 1, "green": 1, "blue": 1}}}, "padding": 0, "cornerRadius": 0, "shadow": 0})",
        R"({"fill": {"gradient": {"_0": {"red": 1, "green": 1, "blue": 1, "alpha": 1}, "angle": 3}}, "padding": 0, "cornerRadius": 0, "shadow": 0})",
        R"({"fill": {"image": {}}, "padding": 0, "cornerRadius": 0, "shadow": 0})",
        R"({"fill": {"none": {}}, "padding": 0, "cornerRadius": 0, "shadow": 0, "aspect": "3:2"})",
    };
    // Any decoding error will do here; the wording is not pinned.
    for (const char* text : unreadable)
        EXPECT_NE(failure(text), QStringLiteral("<readable>")) << text;
}

TEST(BackgroundTest, PresetsInOrder)
{
    const auto& presets = Background::presets();
    // Must be an ASSERT: first() and last() below need a list that isn't empty.
    ASSERT_EQ(presets.size(), 16);
    EXPECT_EQ(presets.first().first, QStringLiteral("Sunset"));
    EXPECT_EQ(presets.last().first, QStringLiteral("Coral"));
    EXPECT_EQ(Background::gradientPresets().size(), 8);
    EXPECT_EQ(Background::colorPresets()[3].second.fill, Background::Fill::solid({1, 1, 1, 1}));
    for (const auto& [name, background] : presets) {
        // All presets share these values and differ only in name and fill, so a preset with its
        // own padding or corners would break this loop.
        EXPECT_EQ(background.padding, 0.06) << name.toStdString();
        EXPECT_EQ(background.cornerRadius, 0.02);
        EXPECT_EQ(background.shadow, 0.5);
        EXPECT_EQ(background.blur, 0);
        EXPECT_EQ(background.aspect, Background::Aspect::auto_);
    }
    // Pins the position as well as the colours, since TestScene::editWithEveryLayer picks its
    // background by this same index.
    EXPECT_EQ(Background::gradientPresets()[1].second.fill,
        Background::Fill::gradient({0.13, 0.36, 0.86, 1}, {0.33, 0.78, 0.93, 1}, 60));
}

TEST(BackgroundTest, CanvasSizes)
{
    struct Case {
        Background::Aspect aspect;
        QSizeF landscape; // for a 1920 × 1080 source
        QSizeF portrait; // for a 1080 × 1920 source
    };
    // Each fixed aspect keeps the source's shorter side of 1080 as the canvas's shorter side,
    // whichever way the source is turned: 4:5 gives 1080 / 0.8 = 1350 high, and 16:9 gives 1080 ×
    // 16 / 9 = 1920 wide. Auto returns the source's own size.
    const Case cases[] = {
        {Background::Aspect::auto_, {1920, 1080}, {1080, 1920}},
        {Background::Aspect::wide, {1920, 1080}, {1920, 1080}},
        {Background::Aspect::portrait, {1080, 1920}, {1080, 1920}},
        {Background::Aspect::square, {1080, 1080}, {1080, 1080}},
        {Background::Aspect::tall, {1080, 1350}, {1080, 1350}},
    };
    for (const Case& c : cases) {
        Background background;
        background.aspect = c.aspect;
        EXPECT_EQ(background.canvasSize({1920, 1080}), c.landscape) << rawValue(c.aspect).toStdString();
        EXPECT_EQ(background.canvasSize({1080, 1920}), c.portrait) << rawValue(c.aspect).toStdString();
    }
}

TEST(BackgroundTest, AspectsAndImageLocations)
{
    QStringList raws;
    for (auto aspect : allAspects())
        raws.append(rawValue(aspect));
    // These texts are what the JSON stores, so changing one would make backgrounds already saved
    // with it unreadable.
    EXPECT_EQ(raws, QStringList({"Auto", "16:9", "9:16", "1:1", "4:5"}));
    // Auto follows the source and so has no ratio of its own; the others are width over height, 4
    // / 5 = 0.8 for tall.
    EXPECT_FALSE(ratio(Background::Aspect::auto_).has_value());
    EXPECT_EQ(*ratio(Background::Aspect::tall), 0.8);
    EXPECT_EQ(Background::imagePath("/usr/share/backgrounds/a.jpg", "/tmp/x.orrec"),
        QStringLiteral("/usr/share/backgrounds/a.jpg"));
    EXPECT_EQ(Background::imagePath("backgrounds/a.png", "/tmp/x.orrec"), QStringLiteral("/tmp/x.orrec/backgrounds/a.png"));
    // A slash at the end of the bundle's path must not be doubled.
    EXPECT_EQ(Background::imagePath("backgrounds/a.png", "/tmp/x.orrec/"), QStringLiteral("/tmp/x.orrec/backgrounds/a.png"));
}

TEST(BackgroundTest, GradientLineReachesTheCornersItPointsAt)
{
    const QRectF rect(0, 0, 200, 100);
    // gradientLine returns an optional; dereferencing it is fine here because the fill is always a
    // gradient.
    auto line = [&rect](double angle) { return *Background::Fill::gradient({}, {}, angle).gradientLine(rect); };
    // Compares with a tolerance because sines and cosines of angles such as 90° are not exact in
    // floating point.
    auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; };
    EXPECT_TRUE(near(line(0).first, {0, 50}));
    EXPECT_TRUE(near(line(0).second, {200, 50}));
    // With y down, 90° runs from the top edge to the bottom one.
    EXPECT_TRUE(near(line(90).first, {100, 0}));
    EXPECT_TRUE(near(line(90).second, {100, 100}));
    // At 45°, the corners at the line's ends project exactly onto its ends,
    // so they get the pure start and end colours.
    const auto [start, end] = line(45);
    const QPointF direction = end - start;
    auto projection = [&](QPointF p) {
        const QPointF d = p - start;
        // Dividing by the squared length gives 0 at the start and 1 at the end. For a line through
        // the centre from (25, -25) to (175, 125), the direction is (150, 150): the corner (0, 0)
        // gives (-25 + 25) × 150 = 0, and (200, 100) gives (175 + 125) × 150 / 45000 = 1.
        return (d.x() * direction.x() + d.y() * direction.y()) / QPointF::dotProduct(direction, direction);
    };
    EXPECT_NEAR(projection({0, 0}), 0, 1e-12);
    EXPECT_NEAR(projection({200, 100}), 1, 1e-12);
    // Other fills have no line at all, so callers must check before they dereference.
    EXPECT_FALSE(Background::Fill::solid({}).gradientLine(rect).has_value());
}

} // namespace
