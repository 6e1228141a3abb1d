// A recording process killed mid-way leaves a bundle that recovers, with
// readable tracks, none of which lost more than its last fragment; one
// stopped for a while goes on recording.
#include "RecordingBundle/RecordingInspector.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/TrackWriter.h"

#include "MediaKit/MediaReader.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>

using namespace orlentis;

TEST(RecordingCrash, KilledRecordingIsRecoveredAndInspected)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    QTemporaryDir folder;
    orlentis::testing::ChangingWindow window(QRect(1550, 800, 300, 200));
    QProcess recorder;
    // Record until the tracks have started and a fragment or two is written.
    const auto started = orlentis::testing::startRecording(recorder, QStringLiteral(RECORDERKIT_CRASH_HELPER), folder.path());
    ASSERT_TRUE(started) << recorder.readAllStandardError().constData();
    const QString bundle = started->bundle;
    // ... and until both movies hold a whole written fragment, however
    // slowly a busy machine records (a file's size alone also counts a
    // fragment still on its way to the disk, which a kill cuts off).
    auto readable = [&](const char* name) {
        try {
            return media::MediaReader::probe(QDir(bundle).filePath(QString::fromLatin1(name))).duration > 0.5;
        } catch (const Error&) {
            return false;
        }
    };
    EXPECT_TRUE(orlentis::testing::waitUntil([&] { return readable("screen.mov") && readable("system.mov"); }, 30000));
    recorder.kill(); // SIGKILL
    recorder.waitForFinished();

    EXPECT_EQ(RecordingRecovery::unfinished(folder.path()), QStringList {bundle});
    RecordingRecovery::recover(bundle);
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_TRUE(manifest.finished);
    EXPECT_EQ(manifest.recovered, true);

    // A busy machine may drop pictures: the lines telling of them aside.
    QStringList report = RecordingInspector::report(bundle).split(QLatin1Char('\n'));
    report.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("  at ")); });
    ASSERT_EQ(report.size(), 6) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report[1], QStringLiteral("finished: true  recovered: true"));
    EXPECT_EQ(report[2], QStringLiteral("source: display  1920x1080 px @1.0x  30 fps"));
    EXPECT_TRUE(report[3].startsWith(QStringLiteral("screen: "))) << report[3].toStdString();
    EXPECT_TRUE(report[3].contains(QStringLiteral("video avc1 1920x1080"))) << report[3].toStdString();
    EXPECT_TRUE(report[4].contains(QStringLiteral("audio aac"))) << report[4].toStdString();
    EXPECT_TRUE(report[5].startsWith(QStringLiteral("events: "))) << report[5].toStdString();
    EXPECT_NE(report[5], QStringLiteral("events: MISSING"));
    EXPECT_GT(RecordingInspector::duration(bundle).value_or(0), 0.5);
    EXPECT_TRUE(RecordingInspector::thumbnail(bundle, QSizeF(400, 400)).has_value());
}

TEST(RecordingCrash, KilledAtARandomMomentNoTrackLosesMoreThanOneFragment)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    QTemporaryDir folder;
    orlentis::testing::ChangingWindow window(QRect(1550, 800, 320, 240));
    QProcess recorder;
    const auto recording
        = orlentis::testing::startRecording(recorder, QStringLiteral(RECORDERKIT_CRASH_HELPER), folder.path(), {QStringLiteral("--area")});
    ASSERT_TRUE(recording) << recorder.readAllStandardError().constData();
    const QString bundle = recording->bundle;
    const RecordingManifest started = recording->manifest;
    // Anywhere from just past the first fragment to a few fragments on.
    const int delayMs = QRandomGenerator::global()->bounded(2500, 7500);
    orlentis::testing::processEvents(delayMs);
    const double killedAt = PauseClock::hostNow();
    recorder.kill(); // SIGKILL
    recorder.waitForFinished();

    for (const QString& track : {QStringLiteral("screen"), QStringLiteral("system")}) {
        SCOPED_TRACE(track.toStdString());
        const double recorded = killedAt - *started.tracks.value(track).hostStart;
        const media::MediaReader reader(QDir(bundle).filePath(TrackName::fileName(track)));
        // The readable end on the track's own clock (sound starts with the
        // encoder's priming, before its first moment).
        const double lost = recorded - (reader.info().start + reader.info().duration);
        // One fragment, and what was on its way to the file (capture and
        // encoder latency, a loaded machine's scheduling). The test's sound
        // server is an idle null sink, whose monitor starts delivering two
        // seconds after a recorder connects.
        EXPECT_LE(lost, TrackWriter::fragmentSeconds + 0.5) << "recorded " << recorded << " s, killed after " << delayMs << " ms";
    }
    // The screen track plays to its readable end: one stream, every picture
    // of it decodes, the changing window's pictures all along.
    media::MediaReader screen(QDir(bundle).filePath(TrackName::fileName(TrackName::screen)));
    const double end = screen.info().duration;
    int pictures = 0;
    double last = -1;
    while (auto picture = screen.nextPicture(32, 32)) {
        ++pictures;
        last = picture->time;
    }
    EXPECT_GT(pictures, int(end * 10)) << "pictures over " << end << " s";
    EXPECT_GT(last, end - 0.2);
}

// A recording process stopped longer than the sound server keeps its sound
// (a hung disk or network folder, a debugger, a paused virtual machine) goes
// on when it resumes: the sound the server lost is silence of its length,
// told, and the sound track ends with the picture. (PulseAudio keeps about
// 12 s of a stopped reader's sound; a stop of 45 s places the sound no
// differently, SoundClockTests.)
TEST(RecordingCrash, AStoppedRecordingProcessGoesOnAndTellsTheSoundLost)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    QTemporaryDir folder;
    orlentis::testing::ChangingWindow window(QRect(1550, 800, 320, 240));
    QProcess recorder;
    const auto recording = orlentis::testing::startRecording(
        recorder, QStringLiteral(RECORDERKIT_CRASH_HELPER), folder.path(), {QStringLiteral("--until-input-ends")});
    ASSERT_TRUE(recording) << recorder.readAllStandardError().constData();
    // How far the system sound is in its file, on the host clock: the sound
    // the server lost is silence of its length there, so it follows the clock.
    const QString systemFile = QDir(recording->bundle).filePath(TrackName::fileName(TrackName::system));
    const double systemStart = *recording->manifest.tracks.value(TrackName::system).hostStart;
    const auto soundInFile = [&] {
        try {
            return systemStart + media::MediaReader::probe(systemFile).duration;
        } catch (const Error&) {
            return 0.0;
        }
    };
    // Past the sound's settling (the idle null sink's monitor delivers two
    // seconds after a recorder connects), then stopped.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return soundInFile() > systemStart + 3; }, 30000));
    const double stopSeconds = 16;
    const double stoppedAt = PauseClock::hostNow();
    ASSERT_EQ(::kill(pid_t(recorder.processId()), SIGSTOP), 0);
    orlentis::testing::processEvents(int(stopSeconds * 1000));
    ASSERT_EQ(::kill(pid_t(recorder.processId()), SIGCONT), 0);
    // Until what it recorded after it went on is in the file.
    const double resumedAt = PauseClock::hostNow();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return soundInFile() > resumedAt + 1; }, 30000));
    recorder.closeWriteChannel();
    ASSERT_TRUE(recorder.waitForFinished(60000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit) << recorder.readAllStandardError().constData();
    EXPECT_EQ(recorder.exitCode(), 0);
    EXPECT_EQ(recorder.readAllStandardOutput().trimmed().toStdString(), "") << "it stopped by itself";

    const RecordingManifest manifest = RecordingManifest::read(recording->bundle);
    EXPECT_FALSE(manifest.stopReason.has_value());
    const auto& system = manifest.tracks[TrackName::system];
    const QString report = RecordingInspector::report(recording->bundle);
    const QRegularExpression told(QStringLiteral("^(\\d+[.,]\\d\\d) s of the system sound was lost on the way from the sound server\\.$"));
    // The sound a writer got before the stop and had not written when the
    // process went on waited longer than a writer's patience
    // (TrackWriter::soundBacklogSeconds): what comes before the writer gets
    // to run again is dropped, and told, at the stop; a busy machine may run
    // the sound's reader first. Nothing else is dropped.
    const QRegularExpression dropped(QStringLiteral("^\\d+[.,]\\d\\d s of the system sound was dropped\\.$"));
    const double stopTime = stoppedAt - *manifest.tracks.value(TrackName::screen).hostStart;
    QList<double> lostSeconds;
    for (const auto& incident : system.incidents) {
        if (const auto match = told.match(incident.what); match.hasMatch())
            lostSeconds.append(match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
        else
            EXPECT_TRUE(dropped.match(incident.what).hasMatch() && std::abs(incident.at - stopTime) < 1) << report.toStdString();
    }
    ASSERT_EQ(lostSeconds.size(), 1) << report.toStdString();
    const double lost = lostSeconds[0];
    EXPECT_GT(lost, 1.0);
    EXPECT_LT(lost, stopSeconds);
    const auto end = [&](const QString& track) {
        const media::MediaReader reader(QDir(recording->bundle).filePath(TrackName::fileName(track)));
        return *manifest.tracks[track].hostStart + reader.info().duration;
    };
    EXPECT_NEAR(end(TrackName::system), end(TrackName::screen), 0.5) << "the sound is as long as the picture";
}
