// Recovering unfinished bundles, and the inspector's report, thumbnail and
// duration.
#include "RecordingBundle/RecordingInspector.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"

#include "MediaKit/testing/TestMovie.h"
#include "BundleTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orlentis;

using orlentis::testing::writeFile;

namespace {

// Builds bundles in temporary folders, runs recovery or the inspector on them, and checks the
// files left behind or the exact report text. Recovery is followed from finding bundles that hold
// a recovery.json, through writing project.json, to the removal of recovery.json, with failures
// that must leave that file in place. The inspector tests share a fixture that owns one bundle,
// and they write movies, a manifest and events into it before asking for a report. The manifest
// made here is the common start: it has a screen, a microphone that began 12 ms earlier and a
// camera that has no hostStart.
RecordingManifest recordingManifest()
{
    RecordingManifest m;
    m.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
    m.source.kind = QStringLiteral("display");
    m.source.displayID = 1;
    m.source.captureRect = QRectF(0, 0, 320, 240);
    m.source.pixelSize = QSizeF(320, 240);
    m.source.scale = 1;
    m.source.primaryScreenHeight = 240;
    m.source.fps = 25;
    m.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 1000.0, {}, {}, {}});
    m.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 999.988, {}, {}, {}});
    m.tracks.insert(QStringLiteral("camera"), {QStringLiteral("camera.mov"), {}, {}, {}, {}});
    return m;
}

} // namespace

TEST(RecordingRecovery, FindsBundlesHoldingRecoveryFile)
{
    QTemporaryDir dir;
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(RecordingRecovery::unfinished(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(RecordingRecovery::unfinished(dir.path()).isEmpty());
    // The names probe the match: the suffix must be exactly ".orrec" in lower case, which rules
    // out b.ORREC and c.orrecx, while a hidden bundle still counts.
    const QStringList names {QStringLiteral("a.orrec"), QStringLiteral("b.ORREC"), QStringLiteral("c.orrecx"),
        QStringLiteral("d.orrec"), QStringLiteral(".hidden.orrec"), QStringLiteral("both.orrec")};
    for (const QString& name : names)
        QDir(dir.path()).mkpath(name);
    // d.orrec is left out here, so it has the right name but no recovery file and must not be
    // found.
    for (const char* name : {"a.orrec", "b.ORREC", "c.orrecx", ".hidden.orrec", "both.orrec"})
        writeFile(QDir(dir.filePath(QString::fromLatin1(name))).filePath(QStringLiteral("recovery.json")), "{}");
    // A project.json beside recovery.json does not make the bundle finished; it is still listed.
    writeFile(QDir(dir.filePath(QStringLiteral("both.orrec"))).filePath(QStringLiteral("project.json")), "{}");
    writeFile(dir.filePath(QStringLiteral("file.orrec")), "not a folder");
    QStringList found = RecordingRecovery::unfinished(dir.path());
    for (QString& path : found)
        path = QFileInfo(path).fileName();
    // Sorting keeps the test independent of the order in which the folder is listed.
    found.sort();
    EXPECT_EQ(found, (QStringList {QStringLiteral(".hidden.orrec"), QStringLiteral("a.orrec"), QStringLiteral("both.orrec")}));
}

TEST(RecordingRecovery, RecoversAndKeepsWhatTheRecordingReached)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("r.orrec"));
    QDir().mkpath(bundle);
    recordingManifest().write(QDir(bundle).filePath(QStringLiteral("recovery.json")));
    RecordingRecovery::recover(bundle);
    // A bundle counts as unfinished for as long as this file exists, so a successful recovery has
    // to remove it.
    EXPECT_FALSE(QFile::exists(QDir(bundle).filePath(QStringLiteral("recovery.json"))));
    const RecordingManifest recovered = RecordingManifest::read(bundle);
    // Recovery may change only the finished and recovered marks; hostStart values, tracks and
    // source must come through as they were.
    RecordingManifest expected = recordingManifest();
    expected.finished = true;
    expected.recovered = true;
    EXPECT_EQ(recovered, expected);
    EXPECT_TRUE(RecordingRecovery::unfinished(dir.path()).isEmpty());
}

TEST(RecordingRecovery, ReadableProjectFileIsKept)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("r.orrec"));
    QDir().mkpath(bundle);
    RecordingManifest stopped = recordingManifest();
    stopped.finished = true;
    // These counts are in project.json but not in recovery.json, so the comparison below would
    // fail if recovery had rewritten the manifest from the recovery file. It would also fail if
    // the recovered mark had been set.
    stopped.tracks[QStringLiteral("screen")].appended = 250;
    stopped.tracks[QStringLiteral("screen")].dropped = 2;
    stopped.write(QDir(bundle).filePath(QStringLiteral("project.json")));
    recordingManifest().write(QDir(bundle).filePath(QStringLiteral("recovery.json")));
    RecordingRecovery::recover(bundle);
    EXPECT_EQ(RecordingManifest::read(bundle), stopped);
    EXPECT_FALSE(QFile::exists(QDir(bundle).filePath(QStringLiteral("recovery.json"))));
}

TEST(RecordingRecovery, UnreadableRecoveryFileChangesNothing)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("r.orrec"));
    QDir().mkpath(bundle);
    QByteArray json = recordingManifest().encoded();
    // The text stays valid JSON but lacks a required member, so it is the manifest reader that
    // refuses it.
    json.replace("\"events\": \"events.jsonl\",", "");
    writeFile(QDir(bundle).filePath(QStringLiteral("recovery.json")), json);
    EXPECT_THROW(RecordingRecovery::recover(bundle), ManifestDecodingError);
    // After a refused recovery both files are as before: the recovery file is kept for another try
    // and no project.json has appeared.
    EXPECT_TRUE(QFile::exists(QDir(bundle).filePath(QStringLiteral("recovery.json"))));
    EXPECT_FALSE(QFile::exists(QDir(bundle).filePath(QStringLiteral("project.json"))));
    // A damaged project.json does not stand in the way of recovery.
    recordingManifest().write(QDir(bundle).filePath(QStringLiteral("recovery.json")));
    writeFile(QDir(bundle).filePath(QStringLiteral("project.json")), "{ damaged");
    RecordingRecovery::recover(bundle);
    // The damaged text has no recovered mark, so true here shows that project.json was written
    // anew from recovery.json.
    EXPECT_TRUE(RecordingManifest::read(bundle).recovered.value_or(false));
}

TEST(RecordingRecovery, UnwritableBundleKeepsItsRecoveryFile)
{
    // A folder standing where project.json must go makes the write fail for
    // every user, root included.
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("r.orrec"));
    // One call creates both the bundle and the folder that blocks project.json.
    QDir().mkpath(bundle + QStringLiteral("/project.json"));
    recordingManifest().write(QDir(bundle).filePath(QStringLiteral("recovery.json")));
    EXPECT_THROW(RecordingRecovery::recover(bundle), FileError);
    // This is the only usable manifest the bundle has, so it may be removed only after
    // project.json has been written.
    EXPECT_TRUE(QFile::exists(QDir(bundle).filePath(QStringLiteral("recovery.json"))));
}

TEST(RecordingRecovery, PlantedLinksAndFifosNeitherLeaveTheBundleNorWait)
{
    // What a copied or downloaded bundle may hold: recovering it at launch
    // must not create or rewrite a file elsewhere, nor wait on a FIFO.
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(outside);
    orlentis::testing::writeFile(outside + QStringLiteral("/kept.json"), "kept");
    // The link targets are appended to the temporary folder's path. The first points to a file
    // that does not exist, where following the link would create one; the second points to a file
    // whose content would be overwritten.
    const struct {
        const char* what;
        const char* name; // planted in the bundle
        const char* linkTarget; // empty: a FIFO
    } cases[] = {
        {"project.json linked to a missing file", "project.json", "/elsewhere/project.json"},
        {"project.json linked to a file", "project.json", "/elsewhere/kept.json"},
        {"recovery.json as a FIFO", "recovery.json", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bundle = dir.filePath(QStringLiteral("r.orrec"));
        // The cases share one bundle path, so what the previous one planted is cleared first.
        // Links are removed as links, and their targets stay.
        QDir(bundle).removeRecursively();
        QDir().mkpath(bundle);
        const QString planted = QDir(bundle).filePath(QString::fromLatin1(c.name));
        // The FIFO case needs the name recovery.json for itself, so a real recovery file is
        // written only for the others.
        if (QByteArray(c.name) != "recovery.json")
            recordingManifest().write(QDir(bundle).filePath(QStringLiteral("recovery.json")));
        if (*c.linkTarget)
            ASSERT_TRUE(QFile::link(dir.path() + QString::fromLatin1(c.linkTarget), planted));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0644), 0);

        // A FIFO under the name recovery.json still marks the bundle as unfinished; the search
        // goes by the name and does not need the content.
        EXPECT_EQ(RecordingRecovery::unfinished(dir.path()), QStringList {bundle});
        EXPECT_THROW(RecordingRecovery::recover(bundle), FileError);
        // A project.json in this list would mean that the write had gone through the dangling
        // link.
        EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList {QStringLiteral("kept.json")});
        QFile kept(outside + QStringLiteral("/kept.json"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file list cannot show a rewrite of kept.json, so its content is compared as well.
        EXPECT_EQ(kept.readAll(), "kept");
        EXPECT_TRUE(QFileInfo::exists(QDir(bundle).filePath(QStringLiteral("recovery.json"))))
            << "the bundle stays unfinished";
    }
}

// Gives each test a fresh, empty bundle folder. The QTemporaryDir member owns it and deletes it
// with everything inside when the fixture is destroyed, so paths from file() are valid only during
// the test.
class RecordingInspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name matters, because the report prints it as its first line.
        bundle = dir.filePath(QStringLiteral("Recording 2024-05-01 at 09.30.00.orrec"));
        QDir().mkpath(bundle);
    }
    QString file(const char* name) const { return QDir(bundle).filePath(QString::fromLatin1(name)); }
    // A 320×240 screen.mov without sound.
    void writeScreen(double seconds, double frameRate)
    {
        media::TestMovie screen;
        screen.width = 320;
        screen.height = 240;
        screen.seconds = seconds;
        screen.frameRate = frameRate;
        screen.sound = false;
        media::writeTestMovie(file("screen.mov"), screen);
    }
    QTemporaryDir dir;
    QString bundle;
};

TEST_F(RecordingInspectorTest, ReportGolden)
{
    writeScreen(1, 25);
    media::TestMovie mic;
    mic.video = false;
    media::writeTestMovie(file("mic.mov"), mic);

    RecordingManifest m = recordingManifest();
    m.finished = true;
    // 25 pictures over the movie's 1.00 s give the "25.0 per second" of the report.
    m.tracks[QStringLiteral("screen")].appended = 25;
    m.tracks[QStringLiteral("screen")].dropped = 3;
    // A count of zero is left out of the report, while the screen's 3 appears as "dropped 3".
    m.tracks[QStringLiteral("mic")].dropped = 0;
    m.tracks[QStringLiteral("mic")].incidents = {{0.5, QStringLiteral("The microphone was disconnected.")}};
    m.tracks[QStringLiteral("screen")].incidents = {{0.25, QStringLiteral("3 pictures of the screen were dropped.")},
        {0.75, QStringLiteral("1 picture of the screen was dropped.")}};
    // No system.mov is written, so the track is unreadable, yet its offset of 1000.25 - 1000.0 =
    // +0.250 s and its error still come from the manifest.
    m.tracks.insert(QStringLiteral("system"), {QStringLiteral("system.mov"), 1000.25, 0, 0, QStringLiteral("boom")});
    m.stopReason = QStringLiteral("Recording stopped: the disk is full.");
    m.write(file("project.json"));
    // Four of these lines must be skipped without spoiling the rest: the one that is not JSON, the
    // one without a time, the empty one and the last, which is cut off as if writing had stopped
    // halfway. The span runs from 1000.0 to 1001.5, so the 1001.6 of the cut line does not count.
    writeFile(file("events.jsonl"),
        "{\"t\":1000.0,\"type\":\"move\",\"x\":1.0,\"y\":2.0}\n"
        "{\"t\":1000.0,\"type\":\"cursor\",\"id\":\"0011223344556677\",\"hx\":0.0,\"hy\":0.0,\"w\":16.0,\"h\":16.0}\n"
        "not json\n"
        "{\"type\":\"move\",\"x\":1.0}\n"
        "\n"
        "{\"t\":1001.0,\"type\":\"down\",\"button\":0,\"x\":1.0,\"y\":2.0}\n"
        "{\"t\":1001.25,\"type\":\"up\",\"button\":0,\"x\":1.0,\"y\":2.0}\n"
        "{\"t\":1001.5,\"type\":\"move\",\"x\":3.0,\"y\":4.0}\n"
        "{\"t\":1001.6,\"type\":\"mo");

    // Tracks and event types are listed by name, not in the order they were inserted or read. The
    // camera has neither a file nor a hostStart, and the missing hostStart is what "(no samples)"
    // reports. The microphone's offset is 999.988 - 1000.0 = -0.012 s.
    EXPECT_EQ(RecordingInspector::report(bundle),
        QStringLiteral("# Recording 2024-05-01 at 09.30.00.orrec\n"
                       "finished: true  recovered: false\n"
                       "Recording stopped: the disk is full.\n"
                       "source: display  320x240 px @1.0x  25 fps\n"
                       "camera: UNREADABLE  (no samples)\n"
                       "mic: 1.00s  audio aac  offset -0.012s\n"
                       "  at 0.50s: The microphone was disconnected.\n"
                       "screen: 1.00s  video avc1 320x240 25.0fps  25 pictures, 25.0 per second  offset +0.000s  dropped 3\n"
                       "  at 0.25s: 3 pictures of the screen were dropped.\n"
                       "  at 0.75s: 1 picture of the screen was dropped.\n"
                       "system: UNREADABLE  offset +0.250s  error: boom\n"
                       "events: cursor 1, down 1, move 2, up 1 over 1.5s"));

    // The tolerance allows for a duration that is not exactly one second; value_or(0) turns a
    // missing duration into a failed comparison.
    EXPECT_NEAR(RecordingInspector::duration(bundle).value_or(0), 1.0, 0.05);
    const auto thumbnail = RecordingInspector::thumbnail(bundle, QSizeF(160, 160));
    ASSERT_TRUE(thumbnail.has_value());
    // The picture is fitted into the box with its shape kept: 320 to 160 is a factor of 0.5, which
    // takes 240 to 120.
    EXPECT_EQ(thumbnail->size(), QSize(160, 120));
    const auto full = RecordingInspector::thumbnail(bundle, QSizeF(640, 640));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), QSize(320, 240)) << "never enlarged";
}

TEST_F(RecordingInspectorTest, AScreenThatRarelyChangedShowsTheChosenRateAndThePicturesWritten)
{
    // Recorded at 60 fps, but the screen changed only 7 times a second: the
    // file's average rate is 7, which is not the rate chosen.
    writeScreen(2, 7);
    RecordingManifest m = recordingManifest();
    m.finished = true;
    m.source.fps = 60;
    // With these two tracks gone, and no stop reason or incidents, the screen's line is the
    // fourth, as the indexes below expect.
    m.tracks.remove(QStringLiteral("mic"));
    m.tracks.remove(QStringLiteral("camera"));
    // 14 pictures in 2.00 s give 7.0 per second, while the "60.0fps" of the same line must come
    // from the manifest's source.
    m.tracks[QStringLiteral("screen")].appended = 14;
    m.write(file("project.json"));
    const QStringList lines = RecordingInspector::report(bundle).split(QLatin1Char('\n'));
    // An assertion, because the lines after it index into the list.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("source: display  320x240 px @1.0x  60 fps"));
    EXPECT_EQ(lines[3], QStringLiteral("screen: 2.00s  video avc1 320x240 60.0fps  14 pictures, 7.0 per second  offset +0.000s"));
}

TEST_F(RecordingInspectorTest, ReportOfUnreadableAndUnfinishedBundles)
{
    const QString report = RecordingInspector::report(bundle);
    const QStringList lines = report.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("# Recording 2024-05-01 at 09.30.00.orrec"));
    // The text in the brackets is the reason for the failure, so only its surroundings are fixed
    // here.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ERROR: no readable project.json or recovery.json (")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1Char(')')));

    RecordingManifest m = recordingManifest();
    // Without the screen's hostStart the other tracks lose their offsets as well, so the
    // microphone's line below has none although its own hostStart is set.
    m.tracks[QStringLiteral("screen")].hostStart.reset();
    m.events = QStringLiteral("../events.jsonl");
    m.tracks[QStringLiteral("mic")].file = QStringLiteral("../mic.mov");
    // The file that "../events.jsonl" leads to really exists, so "MISSING" shows that the name was
    // refused and not that nothing was there.
    writeFile(dir.filePath(QStringLiteral("events.jsonl")), "{\"t\":1.0,\"type\":\"move\",\"x\":1.0,\"y\":2.0}\n");
    // Only recovery.json is written, so the report has to fall back to it and says that the
    // recording is not finished.
    m.write(file("recovery.json"));
    EXPECT_EQ(RecordingInspector::report(bundle),
        QStringLiteral("# Recording 2024-05-01 at 09.30.00.orrec\n"
                       "finished: false  recovered: false\n"
                       "source: display  320x240 px @1.0x  25 fps\n"
                       "camera: UNREADABLE  (no samples)\n"
                       "mic: UNREADABLE\n"
                       "screen: UNREADABLE  (no samples)\n"
                       "events: MISSING"));

    m.events = QStringLiteral("events.jsonl");
    m.write(file("recovery.json"));
    // An empty event file is present but has no events, which the report keeps apart from a
    // missing one.
    writeFile(file("events.jsonl"), "");
    EXPECT_TRUE(RecordingInspector::report(bundle).endsWith(QStringLiteral("\nevents: none over 0.0s")));
    // These first bytes cannot occur in UTF-8, and a file that is not text is reported like a
    // missing one.
    writeFile(file("events.jsonl"), "\xff\xfe not text");
    EXPECT_TRUE(RecordingInspector::report(bundle).endsWith(QStringLiteral("\nevents: MISSING")));

    // The bundle still has no screen.mov, so there is neither a duration nor a picture to give.
    EXPECT_FALSE(RecordingInspector::duration(bundle).has_value());
    EXPECT_FALSE(RecordingInspector::thumbnail(bundle, QSizeF(100, 100)).has_value());
}

TEST_F(RecordingInspectorTest, NamesStartingWithColonDoNotReadTheWorkingFolder)
{
    // A movie and an event file in the working folder under the very names
    // the manifest gives: neither is the bundle's.
    QTemporaryDir elsewhere;
    media::TestMovie movie;
    movie.video = false;
    media::writeTestMovie(elsewhere.path() + QStringLiteral("/:mic.mov"), movie);
    writeFile(elsewhere.path() + QStringLiteral("/:events.jsonl"), "{\"t\":1.0,\"type\":\"move\",\"x\":1.0,\"y\":2.0}\n");

    RecordingManifest m = recordingManifest();
    m.tracks[QStringLiteral("mic")].file = QStringLiteral(":mic.mov");
    m.events = QStringLiteral(":events.jsonl");
    m.write(file("project.json"));

    const QString previous = QDir::currentPath();
    // From here on a relative name such as ":mic.mov" would find the files planted above, which is
    // what makes the test meaningful.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QStringList report = RecordingInspector::report(bundle).split(QLatin1Char('\n'));
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is deleted.
    QDir::setCurrent(previous);
    // The offset comes from the manifest alone, so it is still given although the file name is
    // refused.
    EXPECT_TRUE(report.contains(QStringLiteral("mic: UNREADABLE  offset -0.012s"))) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.last(), QStringLiteral("events: MISSING"));
}
