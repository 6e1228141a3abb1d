// The orlentis program recording unattended from its command line on the
// test X server: a finished bundle with its report, a killed recording that
// the next launch recovers, and a second unattended launch refused while
// an instance runs.
#include "ProgramHome.h"
#include "RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using orlentis::testing::haveDisplayAndSound;
using orlentis::testing::ProgramHome;
using orlentis::testing::readJson;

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

TEST(Autorecord, SecondUnattendedLaunchIsRefusedWhileAnInstanceRuns)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    ProgramHome home;
    QProcess first;
    home.start(first, {"--autorecord", "6", "--no-mic", "--no-system-audio"});
    ASSERT_TRUE(orlentis::testing::waitUntil(
        [&] { return QFileInfo::exists(home.runtime() + "/orlentis.socket") && !home.bundles().isEmpty(); }, 60000));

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

// `orlentis --help` (and -h) prints the usage, the README's own lines, and
// ends at once with status 0: without a display, as starting the window
// would need one, and without handing anything to a running instance.
TEST(Usage, HelpPrintsTheUsageOfTheReadmeAndEnds)
{
    QFile readme(QStringLiteral(ORLENTIS_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("## Usage"));
    ASSERT_GE(section, 0);
    const qsizetype open = text.indexOf(QStringLiteral("```sh\n"), section);
    const qsizetype close = text.indexOf(QStringLiteral("```"), open + 6);
    ASSERT_GT(close, open);
    const QStringList documented = text.mid(open + 6, close - open - 6).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(documented.size(), 6);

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
        const QStringList printed = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : documented)
            EXPECT_TRUE(printed.contains(line)) << "missing: " << line.toStdString();
        for (const QString& line : printed) {
            if (line.startsWith(QStringLiteral("orlentis ")))
                EXPECT_TRUE(documented.contains(line)) << "not in the README: " << line.toStdString();
        }
    }
}
