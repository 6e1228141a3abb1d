// The bundle manifest: its exact JSON form, strict reading, which file a
// bundle is read from, track offsets and names that must stay in the bundle.
#include "RecordingBundle/RecordingManifest.h"

#include "BundleTestSupport.h"
#include "testsupport/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

using namespace orlentis;

namespace {

// Builds manifests in memory or by editing a golden JSON text, then checks what encoding,
// decoding, reading from a bundle and path building make of them. The small manifest made here and
// the golden text below describe the same recording, so tests can start from either and compare
// against the other. The reading tests work on real temporary folders, where project.json and
// recovery.json are added step by step. Refusals are checked by exception type, and for file
// failures also by error number or message.
RecordingManifest minimalManifest()
{
    RecordingManifest m;
    m.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
    m.source.kind = QStringLiteral("display");
    m.source.captureRect = QRectF(0, 0, 1920, 1080);
    m.source.pixelSize = QSizeF(1920, 1080);
    m.source.scale = 1;
    m.source.primaryScreenHeight = 1080;
    m.source.fps = 60;
    // The empty braces leave hostStart, appended, dropped and error unset, which is why the golden
    // text has only "file" for this track.
    m.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), {}, {}, {}, {}});
    return m;
}

// Keys are sorted, the indent is four spaces, a newline ends the text, and the rect is written as
// an origin pair and a size pair. Several tests edit this text with replace(), which changes
// nothing when its pattern is not found, so their patterns must be kept in step with any change
// made here.
const char* const minimalGolden = R"({
    "createdAt": "2024-05-01T09:30:00Z",
    "events": "events.jsonl",
    "finished": false,
    "schema": 1,
    "source": {
        "captureRect": [
            [
                0,
                0
            ],
            [
                1920,
                1080
            ]
        ],
        "fps": 60,
        "kind": "display",
        "pixelSize": [
            1920,
            1080
        ],
        "primaryScreenHeight": 1080,
        "scale": 1
    },
    "tracks": {
        "screen": {
            "file": "screen.mov"
        }
    }
}
)";

} // namespace

TEST(RecordingManifest, MinimalManifestGolden)
{
    const RecordingManifest m = minimalManifest();
    // minimalManifest() sets neither schema nor events, so these two lines check the defaults of
    // the type.
    EXPECT_EQ(m.schema, 1);
    EXPECT_EQ(m.events, QStringLiteral("events.jsonl"));
    EXPECT_EQ(QString::fromUtf8(m.encoded()), QString::fromUtf8(minimalGolden));
}

TEST(RecordingManifest, FullManifestGoldenAndRoundTrip)
{
    RecordingManifest m = minimalManifest();
    // At an offset of 3600 seconds, 09:05:07.450 is 08:05:07 in UTC, and the golden text shows
    // that form without the milliseconds.
    m.createdAt = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7, 450), Qt::OffsetFromUTC, 3600);
    m.finished = true;
    m.recovered = true;
    m.showsPointer = false;
    m.mirrorsCamera = true;
    m.source.kind = QStringLiteral("window");
    // This is the largest unsigned 32-bit value; it must come out as a positive whole number, not
    // as -1 or in exponent form.
    m.source.windowID = 4294967295u;
    m.source.captureRect = QRectF(100, 50, 800, 600);
    m.source.pixelSize = QSizeF(800, 600);
    m.source.scale = 1.5;
    m.source.primaryScreenHeight = 1080;
    m.source.fps = 30;
    m.tracks[QStringLiteral("screen")].hostStart = 1234.5;
    m.tracks[QStringLiteral("screen")].appended = 90;
    // A count of zero that was set is written as "dropped": 0, unlike an unset one, which leaves
    // no member.
    m.tracks[QStringLiteral("screen")].dropped = 0;
    // The values after the file name are hostStart, appended, dropped and error, in that order.
    // Incidents are filled in separately below.
    m.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 1234.75, 140, 2, QStringLiteral("boom")});
    m.tracks[QStringLiteral("mic")].incidents = {{2.5, QStringLiteral("The microphone was disconnected.")}};
    m.stopReason = QStringLiteral("Recording stopped: the disk is full.");
    const char* golden = R"({
    "createdAt": "2026-03-14T08:05:07Z",
    "events": "events.jsonl",
    "finished": true,
    "mirrorsCamera": true,
    "recovered": true,
    "schema": 1,
    "showsPointer": false,
    "source": {
        "captureRect": [
            [
                100,
                50
            ],
            [
                800,
                600
            ]
        ],
        "fps": 30,
        "kind": "window",
        "pixelSize": [
            800,
            600
        ],
        "primaryScreenHeight": 1080,
        "scale": 1.5,
        "windowID": 4294967295
    },
    "stopReason": "Recording stopped: the disk is full.",
    "tracks": {
        "mic": {
            "appended": 140,
            "dropped": 2,
            "error": "boom",
            "file": "mic.mov",
            "hostStart": 1234.75,
            "incidents": [
                {
                    "at": 2.5,
                    "what": "The microphone was disconnected."
                }
            ]
        },
        "screen": {
            "appended": 90,
            "dropped": 0,
            "file": "screen.mov",
            "hostStart": 1234.5
        }
    }
}
)";
    EXPECT_EQ(QString::fromUtf8(m.encoded()), QString::fromUtf8(golden));

    const RecordingManifest back = RecordingManifest::decode(m.encoded());
    // The date keeps whole seconds only.
    EXPECT_EQ(back.createdAt, QDateTime(QDate(2026, 3, 14), QTime(8, 5, 7), Qt::UTC));
    // The lost 450 ms are the one accepted difference, so the decoded date is copied over before
    // the rest is compared as a whole.
    RecordingManifest expected = m;
    expected.createdAt = back.createdAt;
    EXPECT_EQ(back, expected);
}

TEST(RecordingManifest, OptionalMembersMayBeNullOrMissing)
{
    QByteArray json = minimalGolden;
    // Null must read the same as a missing member, and a member the manifest does not know must be
    // passed over without an error.
    json.replace("\"finished\": false,", "\"finished\": false, \"recovered\": null, \"showsPointer\": null, \"unknown\": [1],");
    json.replace("\"file\": \"screen.mov\"", "\"file\": \"screen.mov\", \"hostStart\": null, \"error\": null");
    const RecordingManifest m = RecordingManifest::decode(json);
    EXPECT_FALSE(m.recovered.has_value());
    EXPECT_FALSE(m.showsPointer.has_value());
    EXPECT_FALSE(m.mirrorsCamera.has_value());
    EXPECT_FALSE(m.tracks.value(QStringLiteral("screen")).hostStart.has_value());
    EXPECT_FALSE(m.tracks.value(QStringLiteral("screen")).error.has_value());
    // Equality with the untouched manifest shows that the added members left no trace in any
    // compared field.
    EXPECT_EQ(m, minimalManifest());
}

TEST(RecordingManifest, StrictReadingRefusesMalformedFiles)
{
    // Each case swaps one fragment of the golden text for a bad one, so a refusal can be traced to
    // a single change. Together they cover missing required members, wrong types, null where a
    // value is required, dates without a zone, with a fraction or with a space, and window or
    // display numbers outside 32 bits.
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"\"events\": \"events.jsonl\",", ""},
        {"\"schema\": 1,", ""},
        {"\"schema\": 1,", "\"schema\": 1.5,"},
        {"\"finished\": false,", "\"finished\": 0,"},
        {"\"finished\": false,", "\"finished\": null,"},
        {"\"createdAt\": \"2024-05-01T09:30:00Z\",", "\"createdAt\": \"2024-05-01T09:30:00\","},
        {"\"createdAt\": \"2024-05-01T09:30:00Z\",", "\"createdAt\": \"2024-05-01T09:30:00.123Z\","},
        {"\"createdAt\": \"2024-05-01T09:30:00Z\",", "\"createdAt\": \"2024-05-01 09:30:00Z\","},
        {"\"createdAt\": \"2024-05-01T09:30:00Z\",", "\"createdAt\": 1714555800,"},
        {"\"fps\": 60,", "\"fps\": \"60\","},
        {"\"kind\": \"display\",", "\"kind\": \"display\", \"displayID\": 4294967296,"},
        {"\"kind\": \"display\",", "\"kind\": \"display\", \"windowID\": -1,"},
        {"\"file\": \"screen.mov\"", "\"hostStart\": 1"},
        {"\"file\": \"screen.mov\"", "\"file\": \"screen.mov\", \"appended\": true"},
        {"\"scale\": 1", "\"scale\": 1, \"captureRect\": {\"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}"},
    };
    for (const auto& c : cases) {
        QByteArray json = minimalGolden;
        // If the golden text changes and a fragment no longer occurs, this names the stale
        // fragment instead of letting an unedited text reach decode().
        ASSERT_TRUE(json.contains(c.from)) << c.from;
        json.replace(c.from, c.to);
        EXPECT_THROW(RecordingManifest::decode(json), ManifestDecodingError) << c.to;
    }
    // Without a source at all.
    QByteArray json = minimalManifest().encoded();
    // The source spans many lines of text, so it is removed from the parsed object, which is then
    // handed to fromJson() directly.
    QJsonObject object = QJsonDocument::fromJson(json).object();
    object.remove(QStringLiteral("source"));
    EXPECT_THROW(RecordingManifest::fromJson(object), ManifestDecodingError);
    // An array is valid JSON but not a manifest, and a lone brace is not JSON at all; both surface
    // as ManifestDecodingError.
    EXPECT_THROW(RecordingManifest::decode("[]"), ManifestDecodingError);
    EXPECT_THROW(RecordingManifest::decode("{"), ManifestDecodingError);
}

TEST(RecordingManifest, DateWithOffsetReadsAsTheSameInstant)
{
    QByteArray json = minimalGolden;
    // 11:30 at +02:00 is 09:30 in UTC, the instant the minimal manifest holds.
    json.replace("2024-05-01T09:30:00Z", "2024-05-01T11:30:00+02:00");
    EXPECT_EQ(RecordingManifest::decode(json).createdAt, minimalManifest().createdAt);
}

TEST(RecordingManifest, BundleReadPrefersProjectFile)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("b.orrec"));
    // The bundle goes through four states in this order: empty, recovery.json only, both files,
    // and a damaged project.json beside a good recovery.json. Each step builds on the files left
    // by the one before.
    QDir().mkpath(bundle);
    const QString project = QDir(bundle).filePath(RecordingManifest::projectFile);
    const QString recovery = QDir(bundle).filePath(RecordingManifest::recoveryFile);

    // Neither file: the error names what a recording lacks here, the
    // project.json, not the fallback that was tried last.
    try {
        RecordingManifest::read(bundle);
        FAIL() << "read succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        // The message gives the folder's own name, not its full path.
        EXPECT_EQ(error.message(), QStringLiteral("\u201Cb.orrec\u201D has no project.json, the file that describes a "
                                                  "recording and its tracks, so it can't be opened."));
        EXPECT_FALSE(error.message().contains(QStringLiteral("recovery.json")));
    }
    // No folder at all, or a file in its place.
    EXPECT_THROW(RecordingManifest::read(dir.filePath(QStringLiteral("gone.orrec"))), FileError);
    orlentis::testing::writeFile(dir.filePath(QStringLiteral("plain.orrec")), "x");
    try {
        RecordingManifest::read(dir.filePath(QStringLiteral("plain.orrec")));
        FAIL() << "read succeeded";
    } catch (const FileError& error) {
        // A plain file in the bundle's place is told apart from a bundle without a manifest, which
        // gives ENOENT.
        EXPECT_EQ(error.errorNumber(), ENOTDIR);
    }

    RecordingManifest recovering = minimalManifest();
    recovering.write(recovery);
    // With project.json still absent, the read succeeds only by falling back to recovery.json.
    EXPECT_FALSE(RecordingManifest::read(bundle).finished);

    RecordingManifest finished = minimalManifest();
    finished.finished = true;
    finished.write(project);
    // The recovery file still says finished is false, so true can only have come from
    // project.json.
    EXPECT_TRUE(RecordingManifest::read(bundle).finished);

    // A damaged project.json is not replaced by recovery.json.
    orlentis::testing::writeFile(project, "{ damaged");
    EXPECT_THROW(RecordingManifest::read(bundle), ManifestDecodingError);
    // The recovery file is still readable, so the exception above shows that it was deliberately
    // not used.
    EXPECT_NO_THROW(RecordingManifest::readFrom(recovery));
}

TEST(RecordingManifest, WriteReplacesAtomicallyAndReportsFailure)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("project.json"));
    // Starting from other content shows that the write replaces the file rather than adding to it.
    orlentis::testing::writeFile(file, "old");
    minimalManifest().write(file);
    EXPECT_EQ(RecordingManifest::readFrom(file), minimalManifest());
    // Hidden files are counted too, so a temporary file left behind under a dotted name would make
    // this 2.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The parent folder does not exist, and write() must report that instead of creating it.
    EXPECT_THROW(minimalManifest().write(dir.filePath(QStringLiteral("missing/project.json"))), FileError);
}

TEST(RecordingManifest, Offsets)
{
    RecordingManifest m = minimalManifest();
    // An offset is the track's hostStart minus that of the screen, so nothing can be computed
    // while the screen has none, not even for the screen itself.
    EXPECT_FALSE(m.offset(QStringLiteral("screen")).has_value());
    m.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 100.25, {}, {}, {}});
    EXPECT_FALSE(m.offset(QStringLiteral("mic")).has_value()) << "screen has no hostStart";
    m.tracks[QStringLiteral("screen")].hostStart = 100.0;
    EXPECT_EQ(m.offset(QStringLiteral("screen")), 0.0);
    // 100.25 - 100.0 is 0.25, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(m.offset(QStringLiteral("mic")), 0.25);
    EXPECT_FALSE(m.offset(QStringLiteral("camera")).has_value());
    // This track exists but has no hostStart, unlike "camera" above, which is not in the manifest;
    // both give no offset.
    m.tracks.insert(QStringLiteral("system"), {QStringLiteral("system.mov"), {}, {}, {}, {}});
    EXPECT_FALSE(m.offset(QStringLiteral("system")).has_value());
    // Without a screen track there is no reference left.
    m.tracks.clear();
    EXPECT_FALSE(m.offset(QStringLiteral("screen")).has_value());
}

TEST(RecordingManifest, FileNamesMustStayInsideTheBundle)
{
    RecordingManifest m = minimalManifest();
    const QString bundle = QStringLiteral("/rec/a.orrec");
    EXPECT_EQ(m.trackPath(bundle, QStringLiteral("screen")), QStringLiteral("/rec/a.orrec/screen.mov"));
    EXPECT_EQ(m.eventsPath(bundle), QStringLiteral("/rec/a.orrec/events.jsonl"));
    EXPECT_FALSE(m.trackPath(bundle, QStringLiteral("mic")).has_value());
    // Besides names that climb out, are absolute or reach into a subfolder, "." and the empty name
    // are refused, since they would stand for the bundle folder and not for a file in it. The same
    // rule holds for tracks and for the event file.
    for (const char* bad : {"../x.mov", "/etc/passwd", "a/b.mov", "..", ".", ""}) {
        m.tracks[QStringLiteral("screen")].file = QString::fromUtf8(bad);
        m.events = QString::fromUtf8(bad);
        EXPECT_FALSE(m.trackPath(bundle, QStringLiteral("screen")).has_value()) << bad;
        EXPECT_FALSE(m.eventsPath(bundle).has_value()) << bad;
    }
}

TEST(RecordingManifest, IntegersBeyondTheSigned64BitRangeAreRefusedNotWrapped)
{
    // 2^63 converts to no 64-bit integer; it must never read as -2^63.
    for (const char* member : {"\"schema\": 1,", "\"fps\": 60,"}) {
        QByteArray json = minimalGolden;
        QByteArray hostile = member;
        // Only one of the two replacements finds its pattern in a given member: "1," in the schema
        // and "60," in the fps. Neither pattern occurs in the number put in, so chaining them is
        // harmless.
        hostile.replace("1,", "9223372036854775808,").replace("60,", "9223372036854775808,");
        json.replace(member, hostile);
        EXPECT_THROW(RecordingManifest::decode(json), ManifestDecodingError) << hostile.constData();
    }
    QByteArray json = minimalGolden;
    // An optional count that does not fit must be an error too, rather than being read as unset.
    json.replace("\"file\": \"screen.mov\"", "\"file\": \"screen.mov\", \"dropped\": 9223372036854775808");
    EXPECT_THROW(RecordingManifest::decode(json), ManifestDecodingError);

    // The largest value is read with all its digits.
    json = minimalGolden;
    // 2^63 - 1 has no exact double; the nearest one is 2^63, so this passes only if the number is
    // not read through a double.
    json.replace("\"schema\": 1,", "\"schema\": 9223372036854775807,");
    EXPECT_EQ(RecordingManifest::decode(json).schema, std::numeric_limits<int64_t>::max());
}

TEST(RecordingManifest, NamesStartingWithColonNeverLeaveTheBundle)
{
    // Qt takes a path starting with ':' for one of its resources, and its own
    // joining hands such a name back unchanged instead of the bundle's file.
    RecordingManifest m = minimalManifest();
    m.tracks[QStringLiteral("screen")].file = QStringLiteral(":/screen.mov");
    // This name has no slash, so a check for separators alone would let it through.
    m.events = QStringLiteral(":events.jsonl");
    EXPECT_FALSE(m.trackPath(QStringLiteral("/rec/a.orrec"), QStringLiteral("screen")).has_value());
    EXPECT_FALSE(m.eventsPath(QStringLiteral("/rec/a.orrec")).has_value());
}

TEST(RecordingManifest, DatesThatCannotBeWrittenBackAreRefused)
{
    // In UTC these fall into year 10000 and year 0, which have no form the
    // manifest can hold.
    for (const char* date : {"9999-12-31T23:30:00-01:00", "0001-01-01T00:30:00+01:00"}) {
        // The first date is 00:30 on 1 January 10000 in UTC, the second 23:30 on the last day
        // before year 1.
        QByteArray json = minimalGolden;
        json.replace("2024-05-01T09:30:00Z", date);
        EXPECT_THROW(RecordingManifest::decode(json), ManifestDecodingError) << date;
    }
    QByteArray json = minimalGolden;
    // The same clock time with the opposite offset is 22:30 UTC, still in 9999, so the limit
    // applies to the instant in UTC and not to the text as written.
    json.replace("2024-05-01T09:30:00Z", "9999-12-31T23:30:00+01:00");
    const RecordingManifest m = RecordingManifest::decode(json);
    EXPECT_EQ(RecordingManifest::decode(m.encoded()), m);
}

// A bundle, or its project.json, that the user may not read is reported as
// such, not as a bundle without a project.json. Run as an ordinary user: the
// permissions must really refuse.
TEST(RecordingManifest, ABundleTheUserMayNotReadSaysSo)
{
    orlentis::testing::OpenTemporaryFolder dir;
    const QString bundle = dir.filePath(QStringLiteral("b.orrec"));
    QDir().mkpath(bundle);
    const QString project = QDir(bundle).filePath(RecordingManifest::projectFile);
    RecordingManifest finished = minimalManifest();
    finished.finished = true;
    finished.write(project);

    struct Case {
        mode_t folderMode;
        mode_t fileMode;
        QString message;
    };
    // Mode 0600 lets the user list the folder but not open anything inside it, because the search
    // bit is missing, so the message names the bundle as it does for 0000. Only when the folder
    // can be entered and the file itself refuses does it name project.json.
    const Case cases[] = {
        {0000, 0644, QStringLiteral("You don\u2019t have permission to read \u201Cb.orrec\u201D.")},
        {0600, 0644, QStringLiteral("You don\u2019t have permission to read \u201Cb.orrec\u201D.")},
        {0755, 0000, QStringLiteral("You don\u2019t have permission to read \u201Cproject.json\u201D.")},
    };
    for (const Case& c : cases) {
        // The first two cases share a message, so the mode tells them apart. It is printed in
        // decimal: 0600 shows as 384 and 0755 as 493.
        SCOPED_TRACE(c.message.toStdString() + " mode " + std::to_string(c.folderMode));
        orlentis::testing::giveToUnprivilegedUser(project, c.fileMode);
        orlentis::testing::giveToUnprivilegedUser(bundle, c.folderMode);
        const bool ran = orlentis::testing::runUnprivileged([&] {
            try {
                RecordingManifest::read(bundle);
                ADD_FAILURE() << "read succeeded";
            } catch (const FileError& error) {
                EXPECT_EQ(error.errorNumber(), EACCES);
                EXPECT_EQ(error.message(), c.message);
            }
        });
        // Without this, a body that was never run would leave its checks unmade and the case would
        // look passed.
        ASSERT_TRUE(ran) << "could not become an ordinary user";
    }
    // Once the modes are opened again, the same kind of user reads the same bundle, which shows
    // that the modes alone caused the refusals.
    orlentis::testing::giveToUnprivilegedUser(bundle, 0755);
    orlentis::testing::giveToUnprivilegedUser(project, 0644);
    orlentis::testing::runUnprivileged([&] { EXPECT_TRUE(RecordingManifest::read(bundle).finished); });
}
