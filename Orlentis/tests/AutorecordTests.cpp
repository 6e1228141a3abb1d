// The orlentis program run as a script runs it: recording unattended from
// its command line on the test X server (a finished bundle with its report,
// a killed recording that the next launch recovers, a second unattended
// launch refused while an instance runs), a later launch handed to the
// running one whatever its runtime folder and however it spells the home
// folder, its usage, and the lines it refuses and a missing display, each
// told in one line without a display, and a display or platform plugin that
// cannot be opened, named as asked.
#include "ProgramHome.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecordingBundle/RecordingInspector.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/TrackName.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

using orlentis::testing::haveDisplayAndSound;
using orlentis::testing::ProgramHome;
using orlentis::testing::readJson;
using namespace orlentis;

TEST(Autorecord, RecordsFinishesWritesTheReportAndExits)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    ProgramHome home;
    QProcess program;
    home.start(program, {"--autorecord", "2", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(program.waitForFinished(90000)) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QStringList bundles = home.bundles();
    ASSERT_EQ(bundles.size(), 1);
    const QDir bundle(QDir(home.recordings()).filePath(bundles.first()));
    EXPECT_TRUE(bundle.exists("screen.mov"));
    EXPECT_FALSE(bundle.exists("system.mov"));
    EXPECT_FALSE(bundle.exists("mic.mov"));
    EXPECT_FALSE(bundle.exists("recovery.json"));
    EXPECT_TRUE(readJson(bundle.filePath("project.json")).value("finished").toBool());
    QFile report(bundle.filePath("report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_FALSE(report.readAll().isEmpty());
}

// A recording too short for the first picture of the screen (stopped at
// once: the time is up before the picture is in) is no recording: the
// program fails with the reason and leaves no bundle. One that got its
// picture is a finished bundle holding it. Either way no success is told
// with a manifest naming a screen.mov that is not there; several runs meet
// both ends of the race.
TEST(Autorecord, ARecordingWithoutAPictureFailsAndLeavesNoBundle)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE(run);
        ProgramHome home;
        QProcess program;
        home.start(program, {"--autorecord", "1e-9", "--no-mic", "--no-system-audio"});
        ASSERT_TRUE(program.waitForFinished(90000));
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        const QStringList bundles = home.bundles();
        if (program.exitCode() == 1) {
            EXPECT_TRUE(errors.contains(
                "autorecord failed: No picture of the screen was recorded: the recording ended before its first picture.\n"))
                << errors.toStdString();
            EXPECT_TRUE(bundles.isEmpty()) << bundles.join(", ").toStdString();
            continue;
        }
        ASSERT_EQ(program.exitCode(), 0) << errors.toStdString();
        ASSERT_EQ(bundles.size(), 1);
        const QDir bundle(QDir(home.recordings()).filePath(bundles.first()));
        const QJsonObject manifest = readJson(bundle.filePath("project.json"));
        EXPECT_TRUE(manifest.value("finished").toBool());
        const QJsonObject screen = manifest.value("tracks").toObject().value("screen").toObject();
        EXPECT_TRUE(bundle.exists(screen.value("file").toString())) << "the manifest names a screen.mov that is not there";
        EXPECT_GE(screen.value("appended").toInt(), 1);
    }
}

TEST(Autorecord, KilledRecordingIsRecoveredByTheNextLaunch)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    ProgramHome home;
    QProcess crashing;
    home.start(crashing, {"--crash-after", "1", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(crashing.waitForFinished(90000));
    EXPECT_EQ(crashing.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(home.bundles().size(), 1);
    const QDir unfinished(QDir(home.recordings()).filePath(home.bundles().first()));
    EXPECT_TRUE(unfinished.exists("recovery.json"));
    EXPECT_FALSE(unfinished.exists("project.json"));

    QProcess next;
    home.start(next, {"--autorecord", "1", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(next.waitForFinished(90000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    EXPECT_FALSE(unfinished.exists("recovery.json"));
    const QJsonObject recovered = readJson(unfinished.filePath("project.json"));
    EXPECT_TRUE(recovered.value("finished").toBool());
    EXPECT_TRUE(recovered.value("recovered").toBool());
    EXPECT_EQ(home.bundles().size(), 2);
}

// A recording of a screen that does not change, without sound, killed 20 s
// in: the next launch recovers it at the length it had, within a fragment of
// the kill, though no new picture came after the first. (A display of the
// test's own, which nothing else draws on.)
TEST(Autorecord, AStillScreenKilledWithoutSoundComesBackAtItsLength)
{
    const orlentis::testing::PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "needs Xvfb and openbox";
    ProgramHome home;
    QProcess recording;
    home.start(recording, {"--autorecord", "150", "--no-mic", "--no-system-audio"});
    QString bundle;
    std::optional<double> started;
    ASSERT_TRUE(orlentis::testing::waitUntil(
        [&] {
            const QStringList bundles = home.bundles();
            if (bundles.isEmpty())
                return false;
            bundle = home.recordings() + '/' + bundles.first();
            try {
                const RecordingManifest manifest = RecordingManifest::readFrom(bundle + "/recovery.json");
                started = manifest.tracks.value(TrackName::screen).hostStart;
            } catch (const orlentis::Error&) {
            }
            return started.has_value();
        },
        60000))
        << recording.readAllStandardError().toStdString();
    const double killAt = *started + 20;
    orlentis::testing::processEvents(int(std::max(0.0, killAt - PauseClock::hostNow()) * 1000));
    recording.kill(); // SIGKILL
    ASSERT_TRUE(recording.waitForFinished(30000));
    const double recorded = PauseClock::hostNow() - *started;
    ASSERT_LT(recorded, 21.0) << "the test was held up";

    QProcess next;
    home.start(next, {"--autorecord", "1", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(next.waitForFinished(90000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(bundle + "/project.json"));
    EXPECT_TRUE(readJson(bundle + "/project.json").value("recovered").toBool());
    const std::optional<double> length = RecordingInspector::duration(bundle);
    ASSERT_TRUE(length);
    EXPECT_GE(*length, recorded - 2) << "recorded " << recorded << " s";
    EXPECT_LE(*length, recorded);
}

TEST(Autorecord, SecondUnattendedLaunchIsRefusedWhileAnInstanceRuns)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    ProgramHome home;
    QProcess first;
    home.start(first, {"--autorecord", "6", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(orlentis::testing::waitUntil(
        [&] { return QFileInfo::exists(home.socket()) && !home.bundles().isEmpty(); }, 60000));

    QProcess second;
    home.start(second, {"--autorecord", "2", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    const QString errors = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(errors.contains("autorecord failed: Orlentis is already running\n")) << errors.toStdString();

    ASSERT_TRUE(first.waitForFinished(90000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(home.bundles().size(), 1);
}

// A later launch started with another runtime folder, or none and another
// TMPDIR (su, sudo -u to oneself, a script), finds the running Orlentis and
// hands its line over instead of starting a second one.
TEST(SingleInstance, ALaunchWithAnotherRuntimeFolderIsHandedToTheRunningOne)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    struct Case {
        bool firstHasRuntime;
        bool secondHasRuntime;
    };
    for (const Case c : {Case {true, false}, Case {false, true}}) {
        SCOPED_TRACE(::testing::Message() << "first " << c.firstHasRuntime << ", second " << c.secondHasRuntime);
        ProgramHome home;
        QTemporaryDir scratch;
        const auto environment = [&](bool runtime, const QString& tmp) {
            QProcessEnvironment env = home.environment();
            QDir().mkpath(scratch.filePath(tmp));
            env.insert("TMPDIR", scratch.filePath(tmp));
            if (!runtime)
                env.remove("XDG_RUNTIME_DIR");
            return env;
        };
        QProcess first;
        first.setProcessEnvironment(environment(c.firstHasRuntime, "first"));
        first.start(QStringLiteral(ORLENTIS_PROGRAM), {});
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return QFileInfo::exists(home.socket()); }, 60000))
            << first.readAllStandardError().toStdString();

        QProcess second;
        second.setProcessEnvironment(environment(c.secondHasRuntime, "second"));
        second.start(QStringLiteral(ORLENTIS_PROGRAM), {"--settings"});
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch runs on as an Orlentis of its own";
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);

        first.terminate();
        ASSERT_TRUE(first.waitForFinished(30000));
    }
}

// The same home folder reached through a link, one spelling short enough for
// the socket inside it and the other too long for one: whichever spelling the
// running Orlentis was started with, a later launch through the other hands
// its line over to it.
TEST(SingleInstance, ALaunchThroughALinkedHomeIsHandedToTheRunningOne)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    for (const bool firstThroughLink : {false, true}) {
        SCOPED_TRACE(firstThroughLink ? "first through the link" : "first through the home's own path");
        ProgramHome home("home-with-a-long-path-so-the-socket-leaves-it-0123456");
        QTemporaryDir links;
        const QString link = links.filePath("h");
        ASSERT_TRUE(QFile::link(home.path(), link));
        const QString below = home.socket().mid(home.path().size());
        ASSERT_GE(QFile::encodeName(home.socket()).size(), qsizetype(sizeof(sockaddr_un::sun_path)));
        ASSERT_LT(QFile::encodeName(link + below).size(), qsizetype(sizeof(sockaddr_un::sun_path)));
        const auto environment = [&](bool throughLink) {
            QProcessEnvironment env = home.environment();
            if (throughLink)
                env.insert("HOME", link);
            return env;
        };
        QProcess first;
        first.setProcessEnvironment(environment(firstThroughLink));
        first.start(QStringLiteral(ORLENTIS_PROGRAM), {"--autorecord", "300", "--no-mic", "--no-system-audio"});
        ASSERT_TRUE(orlentis::testing::waitUntil(
            [&] {
                const QStringList bundles = home.bundles();
                return !bundles.isEmpty() && QFileInfo::exists(home.recordings() + '/' + bundles.first() + "/recovery.json");
            },
            60000))
            << first.readAllStandardError().toStdString();

        QProcess second;
        second.setProcessEnvironment(environment(!firstThroughLink));
        second.start(QStringLiteral(ORLENTIS_PROGRAM), {"--settings"});
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch runs on as an Orlentis of its own";
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

        first.kill();
        ASSERT_TRUE(first.waitForFinished(30000));
    }
}

// `orlentis --help` (and -h) prints the usage, the README's own text, and
// ends at once with status 0: without a display, as starting the window
// would need one, and without handing anything to a running instance.
TEST(Usage, HelpPrintsTheUsageOfTheReadmeAndEnds)
{
    QFile readme(QStringLiteral(ORLENTIS_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("## Usage"));
    ASSERT_GE(section, 0);
    const qsizetype open = text.indexOf(QStringLiteral("```text\n"), section);
    const qsizetype close = text.indexOf(QStringLiteral("```"), open + 8);
    ASSERT_GT(open, section);
    ASSERT_GT(close, open);
    const QString documented = text.mid(open + 8, close - open - 8);

    for (const QString& flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        SCOPED_TRACE(flag.toStdString());
        ProgramHome home;
        QProcess program;
        QProcessEnvironment env = home.environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORLENTIS_PROGRAM), {flag});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(program.readAllStandardError(), QByteArray());
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()), documented);
    }
}

// Without a display, as in a script or over ssh: a line the program refuses
// ends with status 2 and one line naming the fault, before any display is
// looked for; a good line with no display ends with status 1 and one line
// saying so, not with Qt's abort.
TEST(Usage, RefusedLinesAndAMissingDisplayAreToldInOneLine)
{
    struct Case {
        QStringList arguments;
        int status;
        QString line;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "orlentis: unknown option '--bogus' (see orlentis --help)"},
        {{"--autorecord", "abc"}, 2, "orlentis: invalid value 'abc' for --autorecord (a number of seconds above 0) (see orlentis --help)"},
        {{"--edit"}, 2, "orlentis: option '--edit' needs a value (see orlentis --help)"},
        {{"--open-tool", "nope", "a.png"}, 2, "orlentis: unknown tool 'nope' for --open-tool (tools: video.record-screen, "
                                              "images.convert, images.optimize, video.convert-video, windows.window-manager, files.free-up-space) (see orlentis --help)"},
        {{"--settings"}, 1, "orlentis: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        // A recording to edit that is none is told before a display is looked for.
        {{"--edit", "/nowhere/Demo.orrec"}, 1, "orlentis: \u201C/nowhere/Demo.orrec\u201D is not a recording: \u201CDemo.orrec\u201D no longer exists."},
        {{"--edit", "/etc"}, 1, "orlentis: \u201C/etc\u201D is not a recording: \u201Cetc\u201D has no project.json, the file that "
                                "describes a recording and its tracks, so it can't be opened."},
        {{"--autorecord", "1"}, 1, "orlentis: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ProgramHome home;
        QProcess program;
        QProcessEnvironment env = home.environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORLENTIS_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), c.line + "\n");
        EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
        EXPECT_TRUE(home.bundles().isEmpty());
    }
}

// A window system that cannot be opened is named as it was asked for: the
// display given on the command line rather than the one of the environment,
// a platform plugin that is not installed (with those that are), each in one
// line with status 1.
TEST(Usage, AFailedStartNamesTheDisplayOrPlatformThatFailed)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    const QString ours = qEnvironmentVariable("DISPLAY");
    struct Case {
        QStringList arguments;
        QStringList environment; // NAME=value, over the test's own
        QString line; // a line ending in "…" is the start of the line
    };
    const QString installed = QStringLiteral("installed: ");
    const Case cases[] = {
        {{"-display", ":999"}, {}, "orlentis: could not open the display ':999' (given with -display)"},
        {{"--display", ":999", "--settings"}, {}, "orlentis: could not open the display ':999' (given with -display)"},
        {{"-platform", "xcb", "-display", ":999"}, {}, "orlentis: could not open the display ':999' (given with -display)"},
        // The value attached means the same as the value apart.
        {{"--display=:999"}, {}, "orlentis: could not open the display ':999' (given with -display)"},
        {{"-display=:999", "--settings"}, {}, "orlentis: could not open the display ':999' (given with -display)"},
        {{"--platform=nosuchplatform"}, {}, "orlentis: there is no platform plugin 'nosuchplatform' (given with -platform; " + installed + "…"},
        {{}, {"DISPLAY=:999"}, "orlentis: could not open the display (DISPLAY ':999')"},
        {{"-platform", "nosuchplatform"}, {}, "orlentis: there is no platform plugin 'nosuchplatform' (given with -platform; " + installed + "…"},
        {{}, {"QT_QPA_PLATFORM=nosuchplatform"}, "orlentis: there is no platform plugin 'nosuchplatform' (QT_QPA_PLATFORM; " + installed + "…"},
        {{"-platform", "wayland"}, {"WAYLAND_DISPLAY=nowhere"}, "orlentis: could not open the display (WAYLAND_DISPLAY 'nowhere')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.environment + c.arguments).join(' ').toStdString());
        ProgramHome home;
        QProcessEnvironment env = home.environment();
        for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), ours);
        for (const QString& setting : c.environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORLENTIS_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        if (c.line.endsWith(QStringLiteral("…"))) {
            // The plugins of this machine, xcb among them, then the end of the line.
            EXPECT_TRUE(errors.startsWith(c.line.chopped(1))) << errors.toStdString();
            EXPECT_TRUE(errors.contains(QRegularExpression("installed: ([a-z0-9-]+, )*xcb(, [a-z0-9-]+)*\\)\n$"))) << errors.toStdString();
            EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        } else {
            EXPECT_EQ(errors, c.line + "\n");
        }
        EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
    }
}
