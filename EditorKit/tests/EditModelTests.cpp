// The edit document: defaults of a new edit, strict decoding of edit.json
// with its messages, the exact written form, canvas sizes, camera rectangles
// and atomic saving.
#include "EditorKit/EditModel.h"
#include "RecordingBundle/JsonCoding.h"
#include "EditorKit/testing/Printing.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <cmath>

using namespace orlentis;

namespace {

// Exercises the edit document from its JSON text to the geometry derived from it. Small JSON
// strings go through decode, whose DecodingError message is compared where the wording matters,
// and edits built in code go through encode and back to show that nothing is lost. The file tests
// use a temporary folder to check save and load together, including a save that fails. The
// identifier below is shared by the cases that need a known UUID in its written form.
const char* const zoomID = "0F8C7E1A-4B2D-4C3E-9F10-A1B2C3D4E5F6";

// A minimal readable document with `extra` members added at the top level.
QByteArray document(const QString& extra = {})
{
    // The comma is added only along with extra members, because JSON does not allow one before the
    // closing brace.
    return QStringLiteral(R"({"sourceDuration": 10, "segments": [{"start": 0, "end": 10}]%1})")
        .arg(extra.isEmpty() ? QString() : QStringLiteral(", ") + extra)
        .toUtf8();
}

// Turns the outcome of decoding into text. A document that reads gives the marker "<readable>",
// and an exception other than DecodingError passes through and fails the calling test.
QString messageOf(const QByteArray& data)
{
    try {
        EditModel::decode(data);
    } catch (const DecodingError& error) {
        return error.message();
    }
    return QStringLiteral("<readable>");
}

TEST(EditModelTest, NewEditHasEveryDefault)
{
    // The second argument is the visibility of the pointer, which is why only the first field of
    // the pointer style below is false while the camera stays visible.
    const EditModel edit(12.5, false, Background::gradientPresets().first().second);
    EXPECT_EQ(edit.schema, 1);
    EXPECT_EQ(edit.segments, QList<SourceRange>({SourceRange(0, 12.5, 1)}));
    EXPECT_EQ(edit.pointer, EditModel::PointerStyle(false, 1, 0.4, EditModel::PointerStyle::ClickEffect::ripple, false));
    EXPECT_EQ(edit.background, Background::gradientPresets().first().second);
    EXPECT_EQ(edit.camera, CameraLayout(true, 0.25, 0.2, true, CameraLayout::Position::bottomRight, {0.85, 0.8}, true));
    EXPECT_EQ(edit.audio, AudioEdit(1, {}, {}));
    EXPECT_EQ(edit.captions, CaptionStyle(true, 1));
    EXPECT_TRUE(edit.zooms.isEmpty());
    // A source of length zero still gets one segment, from 0 to 0, rather than an empty list.
    EXPECT_EQ(EditModel(0, true, Background::none()).segments, QList<SourceRange>({SourceRange(0, 0, 1)}));
}

TEST(EditModelTest, MissingOptionalObjectsReadAsDefaults)
{
    const EditModel edit = EditModel::decode(document());
    EditModel expected(10, true, Background::none());
    EXPECT_EQ(edit, expected);
    // An empty camera object is filled from the defaults, and a pointer object with one member
    // keeps the defaults for the others. This leniency does not extend to audio and captions,
    // whose empty objects are refused in the cases further down.
    EXPECT_EQ(EditModel::decode(document(R"("camera": {})")).camera, CameraLayout());
    EXPECT_EQ(EditModel::decode(document(R"("pointer": {"scale": 2})")).pointer.scale, 2);
    EXPECT_EQ(EditModel::decode(document(R"("pointer": {"scale": 2})")).pointer.smoothing, 0.4);
}

struct UnreadableCase {
    const char* name;
    const char* json; // whole document
    const char* message; // expected message, or nullptr when any message will do
};

// Runs one whole document per case, so that a failure names the case it came from.
class UnreadableDocumentTest : public ::testing::TestWithParam<UnreadableCase> { };

TEST_P(UnreadableDocumentTest, WholeDocumentFails)
{
    const QString message = messageOf(QByteArray(GetParam().json));
    // Checked separately from the wording, so that cases without an expected message still prove
    // that the document was refused.
    EXPECT_NE(message, QStringLiteral("<readable>"));
    if (GetParam().message) {
        EXPECT_EQ(message, QString::fromUtf8(GetParam().message));
    }
}

// Both known cases are present at once, so the reader could not tell which focus is meant.
const QByteArray focusBoth = QStringLiteral(
    R"({"sourceDuration": 10, "segments": [], "zooms": [{"id": "%1", "start": 1, "end": 2, "scale": 2,)"
    R"( "focus": {"followPointer": {}, "point": {"_0": {"x": 0.1, "y": 0.2}}}}]})")
                                 .arg(zoomID)
                                 .toUtf8();
// The only key is unknown and does not count, which leaves zero known cases instead of one.
const QByteArray focusNeither = QStringLiteral(
    R"({"sourceDuration": 10, "segments": [], "zooms": [{"id": "%1", "start": 1, "end": 2, "scale": 2,)"
    R"( "focus": {"other": {}}}]})")
                                    .arg(zoomID)
                                    .toUtf8();

// The cases cover missing required members, values of the wrong JSON type, unknown enumeration
// names and identifiers in a form other than upper case with hyphens and no braces. An optional
// object may be absent, but once it is present its contents must be valid. The last argument turns
// each name into part of the test's name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDocumentTest,
    ::testing::Values(
        UnreadableCase {"noSegments", R"({"sourceDuration": 10})", "No value found for the key \u201Csegments\u201D."},
        UnreadableCase {"noDuration", R"({"segments": []})", "No value found for the key \u201CsourceDuration\u201D."},
        UnreadableCase {"emptyAudio", R"({"sourceDuration": 1, "segments": [], "audio": {}})", nullptr},
        UnreadableCase {"emptyCaptions", R"({"sourceDuration": 1, "segments": [], "captions": {}})", nullptr},
        UnreadableCase {"clickEffect", R"({"sourceDuration": 1, "segments": [], "pointer": {"clickEffect": "sparkle"}})", nullptr},
        UnreadableCase {"position", R"({"sourceDuration": 1, "segments": [], "camera": {"position": "middle"}})", nullptr},
        UnreadableCase {"boolAsNumber", R"({"sourceDuration": 1, "segments": [], "camera": {"visible": 1}})", nullptr},
        UnreadableCase {"numberAsString", R"({"sourceDuration": "1", "segments": []})", nullptr},
        UnreadableCase {"segmentNotObject", R"({"sourceDuration": 1, "segments": [3]})", nullptr},
        UnreadableCase {"segmentWithoutEnd", R"({"sourceDuration": 1, "segments": [{"start": 0}]})", nullptr},
        UnreadableCase {"fractionalSchema", R"({"schema": 1.5, "sourceDuration": 1, "segments": []})", nullptr},
        UnreadableCase {"pointWithoutY", R"({"sourceDuration": 1, "segments": [], "camera": {"center": {"x": 1}}})", nullptr},
        UnreadableCase {"notJSON", R"({"sourceDuration": 1,)", nullptr},
        UnreadableCase {"topLevelArray", R"([])", "The data isn\u2019t a JSON object."},
        UnreadableCase {"lowerCaseUUID",
            R"({"sourceDuration": 1, "segments": [], "audio": {"volume": 1, "mutes": [], "clips": [{"id": "0f8c7e1a-4b2d-4c3e-9f10-a1b2c3d4e5f6", "file": "audio/a.m4a", "name": "a", "start": 0, "duration": 1, "volume": 1}]}})",
            "Attempted to decode UUID from invalid UUID string."},
        UnreadableCase {"bracedUUID",
            R"({"sourceDuration": 1, "segments": [], "zooms": [{"id": "{0F8C7E1A-4B2D-4C3E-9F10-A1B2C3D4E5F6}", "start": 1, "end": 2, "scale": 2, "focus": {"followPointer": {}}}]})",
            "Attempted to decode UUID from invalid UUID string."},
        UnreadableCase {"uuidWithoutHyphens",
            R"({"sourceDuration": 1, "segments": [], "zooms": [{"id": "0F8C7E1A4B2D4C3E9F10A1B2C3D4E5F6", "start": 1, "end": 2, "scale": 2, "focus": {"followPointer": {}}}]})",
            "Attempted to decode UUID from invalid UUID string."},
        UnreadableCase {"backgroundWithoutFill", R"({"sourceDuration": 1, "segments": [], "background": {"padding": 0, "cornerRadius": 0, "shadow": 0}})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditModelTest, FocusNeedsExactlyOneCase)
{
    EXPECT_EQ(messageOf(focusBoth), QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_EQ(messageOf(focusNeither), QStringLiteral("Invalid number of keys found, expected one."));
    // One known key beside an unknown one is accepted: only followPointer counts, and neither the
    // member inside it nor the value of "other" matters.
    const QByteArray withUnknown = QStringLiteral(
        R"({"sourceDuration": 10, "segments": [], "zooms": [{"id": "%1", "start": 1, "end": 2, "scale": 2,)"
        R"( "focus": {"followPointer": {"ignored": 1}, "other": 3}}]})")
                                       .arg(zoomID)
                                       .toUtf8();
    const EditModel edit = EditModel::decode(withUnknown);
    ASSERT_EQ(edit.zooms.size(), 1);
    EXPECT_EQ(edit.zooms[0].focus, ZoomSegment::Focus::followPointer());
    // The helper gives back the exact spelling that was read, whereas QUuid's own default text is
    // lower case in braces.
    EXPECT_EQ(json::uuidString(edit.zooms[0].id), QString::fromLatin1(zoomID));
}

TEST(EditModelTest, SpeedOmittedAtOneAndKeptSchema)
{
    const EditModel edit = EditModel::decode(QByteArray(R"({"schema": 7, "sourceDuration": 10, "unknown": [1],
        "segments": [{"start": 0, "end": 4}, {"start": 5, "end": 10, "speed": 1.5}]})"));
    // A schema number other than the current 1 is kept and written back as it was, not replaced.
    EXPECT_EQ(edit.schema, 7);
    EXPECT_EQ(edit.segments[0].speed, 1);
    const QJsonObject written = json::parseObject(edit.encode());
    EXPECT_EQ(written.value("schema").toInteger(), 7);
    const QJsonArray segments = written.value("segments").toArray();
    // A speed of 1 is left out of the written segment. That loses nothing, because a segment
    // without a speed reads as 1, as the first segment above shows.
    EXPECT_FALSE(segments[0].toObject().contains("speed"));
    EXPECT_EQ(segments[1].toObject().value("speed").toDouble(), 1.5);
    EXPECT_EQ(EditModel::decode(edit.encode()), edit);
    // An explicitly empty list stays empty; the full-length segment comes from constructing a new
    // edit, not from decoding.
    EXPECT_TRUE(EditModel::decode(QByteArray(R"({"sourceDuration": 3, "segments": []})")).segments.isEmpty());
}

// A hand-edited speed that would stall or reverse time is brought into the
// editable range when the document is read; mutes keep what they hold.
TEST(EditModelTest, SegmentSpeedsAreClampedWhenRead)
{
    // The four speeds reach both ends of the range: 0 and −3 rise to 0.25, 100 falls to 4, and 0.5
    // is already inside and stays.
    const EditModel edit = EditModel::decode(QByteArray(R"({"sourceDuration": 10, "segments": [
        {"start": 0, "end": 1, "speed": 0}, {"start": 1, "end": 2, "speed": -3},
        {"start": 2, "end": 3, "speed": 100}, {"start": 3, "end": 4, "speed": 0.5}],
        "audio": {"volume": 1, "mutes": [{"start": 0, "end": 1, "speed": 0}], "clips": []}})"));
    QList<double> speeds;
    for (const SourceRange& segment : edit.segments)
        speeds.append(segment.speed);
    EXPECT_EQ(speeds, QList<double>({0.25, 0.25, 4, 0.5}));
    EXPECT_EQ(edit.audio.mutes[0].speed, 0);
    // Output length divides each segment's length by its speed, so a speed of 0 would make it
    // infinite. With the clamped speeds it is 4 + 4 + 0.25 + 2 = 10.25.
    EXPECT_TRUE(std::isfinite(edit.outputDuration()));
}

// Lists far beyond any real edit are refused with a count, at one past the
// limit; at the limit they read. The files are written by the edit's own encoder.
TEST(EditModelTest, ListsBeyondAnyRealEditAreRefused)
{
    // One list of the document: the noun its message uses, the most entries it may hold, and a
    // function that appends a given number of them.
    struct Case {
        const char* noun;
        qsizetype maximum;
        std::function<void(EditModel&, qsizetype)> fill;
    };
    // Entry i runs from i to i + 0.5, so the entries of one fill are valid, ordered and do not
    // overlap.
    const auto range = [](qsizetype i) { return SourceRange(double(i), i + 0.5, 1); };
    // Segments and muted stretches share one limit, zooms and added sounds another. Each function
    // fills only its own list, so the count in the message can come from no other.
    const QList<Case> cases {
        {"segments", EditModel::maximumSegments,
            [&](EditModel& e, qsizetype n) { for (qsizetype i = 0; i < n; ++i) e.segments.append(range(i)); }},
        {"muted stretches", EditModel::maximumSegments,
            [&](EditModel& e, qsizetype n) { for (qsizetype i = 0; i < n; ++i) e.audio.mutes.append(range(i)); }},
        {"zooms", EditModel::maximumZooms,
            [](EditModel& e, qsizetype n) {
                for (qsizetype i = 0; i < n; ++i)
                    e.zooms.append(ZoomSegment(QUuid::createUuid(), double(i), i + 0.5, 2, ZoomSegment::Focus::followPointer()));
            }},
        {"added sounds", EditModel::maximumZooms,
            [](EditModel& e, qsizetype n) {
                for (qsizetype i = 0; i < n; ++i)
                    e.audio.clips.append(AudioClip(QUuid::createUuid(), "audio/a.m4a", "a", double(i), 1, 1));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noun);
        EditModel atLimit(20000, true, Background::none());
        // The constructor has already put in one segment. Without clearing it, the segments case
        // would hold one more than the limit and fail where it should read.
        atLimit.segments.clear();
        c.fill(atLimit, c.maximum);
        // The limit itself is still allowed, so the comparison in the decoder has to be strictly
        // greater.
        EXPECT_NO_THROW(EditModel::decode(atLimit.encode()));
        EditModel beyond = atLimit;
        // Appends a single entry to a copy of the full list, giving exactly one past the limit. It
        // repeats the range from 0 to 0.5, but the refusal must be about the count.
        c.fill(beyond, 1);
        try {
            EditModel::decode(beyond.encode());
            // Reached only if decoding did not throw.
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            // The numbers in the message are grouped in the English way, such as 1,000, so the
            // expected text is built with the same locale whatever the machine uses.
            const QLocale english(QLocale::English);
            EXPECT_EQ(error.message(),
                QStringLiteral("The edit holds %1 %2, more than the %3 an edit can hold.")
                    .arg(english.toString(c.maximum + 1), c.noun, english.toString(c.maximum)));
        }
    }
}

TEST(EditModelTest, WrittenFormIsSortedAndExact)
{
    // Uses values that differ from the defaults, so that the comparison with the decoded edit at
    // the end would notice a member that was not written.
    EditModel edit(8, true, Background(Background::Fill::solid({1, 0, 0, 1}), 0.1, 0.2, 0.3, 0, Background::Aspect::wide));
    edit.zooms.append(ZoomSegment(QUuid::fromString(QString::fromLatin1(zoomID)), 1, 2.5, 2,
        ZoomSegment::Focus::at({0.25, 0.75})));
    edit.audio.clips.append(AudioClip(QUuid::fromString(QString::fromLatin1(zoomID)), "audio/a.m4a", "a", 0, 3, 0.5));
    const QByteArray text = edit.encode();
    // Keys are sorted at every level.
    EXPECT_LT(text.indexOf("\"audio\""), text.indexOf("\"background\""));
    EXPECT_LT(text.indexOf("\"segments\""), text.indexOf("\"sourceDuration\""));
    EXPECT_TRUE(text.contains(zoomID)); // upper-case UUID
    const QJsonObject written = json::parseObject(text);
    const QJsonObject focus = written["zooms"].toArray()[0].toObject()["focus"].toObject();
    // The point is nested under "_0", and a case without a value is written as an empty object.
    // The decoder expects the same shape, so changing either side alone would make saved zooms
    // unreadable.
    EXPECT_EQ(QJsonDocument(focus).toJson(QJsonDocument::Compact), QByteArray(R"({"point":{"_0":{"x":0.25,"y":0.75}}})"));
    const QJsonObject follow = ZoomSegment::Focus::followPointer().toJson();
    EXPECT_EQ(QJsonDocument(follow).toJson(QJsonDocument::Compact), QByteArray(R"({"followPointer":{}})"));
    // The aspect is stored as its ratio and not as the name of the enumerator, unlike the click
    // effect and camera position below.
    EXPECT_EQ(written["background"].toObject()["aspect"].toString(), QStringLiteral("16:9"));
    EXPECT_EQ(written["pointer"].toObject()["clickEffect"].toString(), QStringLiteral("ripple"));
    EXPECT_EQ(written["camera"].toObject()["position"].toString(), QStringLiteral("bottomRight"));
    EXPECT_EQ(EditModel::decode(text), edit);
}

TEST(EditModelTest, CanvasSizeFollowsTheBackgroundAspect)
{
    EditModel edit(1, true, Background::none());
    EXPECT_EQ(edit.canvasSize({1080, 1920}), QSizeF(1080, 1920));
    edit.background.aspect = Background::Aspect::tall;
    // The tall aspect is 4:5. The width is kept and the height is cut to 1080 × 5 / 4 = 1350.
    EXPECT_EQ(edit.canvasSize({1080, 1920}), QSizeF(1080, 1350));
}

TEST(EditModelTest, CameraRectangles)
{
    const QSizeF canvas(1920, 1080);
    // Starts from the default layout and changes only the position, centre and size, so the
    // default size of 0.25 applies unless a case gives another.
    auto layout = [](CameraLayout::Position position, NormalizedPoint center = {0.85, 0.8}, double size = 0.25) {
        CameraLayout camera;
        camera.position = position;
        camera.center = center;
        camera.size = size;
        return camera;
    };
    // Rectangles are measured from the bottom left, so the top corners have the larger y. The side
    // is 0.25 × 1080 = 270 and the margin 32.4, 3% of the height, which gives x = 1920 − 32.4 −
    // 270 = 1617.6 on the right. A custom centre counts its y from the top instead: {0, 0} lands
    // at y = 1080 − 270 = 810 after being pushed inside the canvas. In the last case the size of 2
    // is limited to 1, a side of 1080.
    const std::pair<CameraLayout, QRectF> cases[] = {
        {CameraLayout(), {1617.6, 32.4, 270, 270}},
        {layout(CameraLayout::Position::topLeft), {32.4, 777.6, 270, 270}},
        {layout(CameraLayout::Position::topRight), {1617.6, 777.6, 270, 270}},
        {layout(CameraLayout::Position::bottomLeft), {32.4, 32.4, 270, 270}},
        {layout(CameraLayout::Position::custom, {0.5, 0.5}), {825, 405, 270, 270}},
        {layout(CameraLayout::Position::custom, {0, 0}), {0, 810, 270, 270}},
        {layout(CameraLayout::Position::custom, {1, 1}), {1650, 0, 270, 270}},
        {layout(CameraLayout::Position::bottomRight, {0.85, 0.8}, 2), {1920 - 32.4 - 1080, 32.4, 1080, 1080}},
    };
    for (const auto& [camera, expected] : cases) {
        const QRectF rect = camera.rect(canvas);
        // The expected decimals have no exact binary form, so a tiny difference is allowed.
        EXPECT_NEAR(rect.x(), expected.x(), 1e-9) << rawValue(camera.position).toStdString();
        EXPECT_NEAR(rect.y(), expected.y(), 1e-9) << rawValue(camera.position).toStdString();
        EXPECT_NEAR(rect.width(), expected.width(), 1e-9);
        EXPECT_NEAR(rect.height(), expected.height(), 1e-9);
    }
}

// Gives each test its own empty folder in place of a recording bundle, removed again when the test
// ends. contents returns an empty array when the file cannot be opened.
class EditFileTest : public ::testing::Test {
protected:
    QTemporaryDir bundle;
    QString path() const { return QDir(bundle.path()).filePath("edit.json"); }
    QByteArray contents() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(EditFileTest, SaveAndLoadRoundTrip)
{
    // A bundle without an edit.json is a normal state and gives no value rather than an exception.
    EXPECT_FALSE(EditModel::load(bundle.path()).has_value());
    EditModel edit(30, true, Background::colorPresets()[2].second);
    // The split leaves two segments, and the calls after it add a speed, a muted stretch and a
    // zoom, so the round trip covers more than a new edit's defaults.
    edit.split(10);
    edit.setSpeed(2, 1);
    edit.mute(1, 3);
    edit.addZoom(5, ZoomSegment::defaultLength, ZoomSegment::defaultScale);
    edit.save(bundle.path());
    const auto loaded = EditModel::load(bundle.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, edit);
    // Equal edits must have equal hashes, or hashed containers would fail to find them.
    EXPECT_EQ(qHash(*loaded), qHash(edit));
}

TEST_F(EditFileTest, SavingANaNFailsAndKeepsThePreviousFile)
{
    EditModel edit(30, true, Background::none());
    edit.save(bundle.path());
    const QByteArray before = contents();
    // JSON has no way to write NaN or infinity, so the save has to fail instead of writing a file
    // that cannot be read back.
    edit.camera.size = std::nan("");
    EXPECT_THROW(edit.save(bundle.path()), EncodingError);
    // Puts back a valid size, so that the second failure can come only from the infinite end of
    // the zoom.
    edit.camera.size = 0.3;
    edit.zooms.append(ZoomSegment(QUuid::createUuid(), 0, INFINITY, 2, {}));
    EXPECT_THROW(edit.save(bundle.path()), EncodingError);
    EXPECT_EQ(contents(), before);
    // Hidden files are listed too, so a temporary file left behind by either failed save would
    // show up here.
    EXPECT_EQ(QDir(bundle.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"edit.json"}));
}

TEST_F(EditFileTest, UnreadableFileLoadsAsNothing)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"sourceDuration": 1, "segments": [], "pointer": {"clickEffect": "sparkle"}})");
    // Closing flushes the text to disk before load opens the same path.
    file.close();
    // load turns a decoding error into no value, the same answer as for a missing file. A caller
    // that needs to tell the two apart has to look at the file itself.
    EXPECT_FALSE(EditModel::load(bundle.path()).has_value());
}

TEST(EditModelTest, EnumerationsListTheirCasesInOrder)
{
    EXPECT_EQ(allClickEffects().size(), 3);
    EXPECT_EQ(title(allClickEffects()[2]), QStringLiteral("Highlight"));
    QStringList positions;
    // These strings are what edit.json stores for the position, so changing one would make edits
    // saved with it unreadable.
    for (auto position : {CameraLayout::Position::topLeft, CameraLayout::Position::topRight,
             CameraLayout::Position::bottomLeft, CameraLayout::Position::bottomRight, CameraLayout::Position::custom})
        positions.append(rawValue(position));
    EXPECT_EQ(positions, QStringList({"topLeft", "topRight", "bottomLeft", "bottomRight", "custom"}));
}

} // namespace
