// Sound recorded through the real recorder keeps its own time, on PulseAudio
// and on PipeWire's pulse server: a steady train of beeps played into the
// default output comes out of the system-sound track with every interval as
// it was played (nothing cut out of the stream, no silence put in), and a
// pause takes its own length out of the sound and nothing else.
#include "RecorderKit/session/RecordingSession.h"

#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/SoundServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace orlentis;

class SoundTiming : public orlentis::testing::SoundServerTest {
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        if (IsSkipped())
            return;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        ASSERT_TRUE(folder.isValid());
    }

    // Records the display with its system sound at 5 pictures a second while
    // `during` runs on the recording session; the system track's file.
    QString record(const std::function<void(RecordingSession&)>& during)
    {
        const RecordingOptions options(RecordingOptions::Source::display(CaptureSources::load().displays.front().id), true,
            std::nullopt, std::nullopt, 5, false, false);
        RecordingSession session(options, folder.path());
        auto started = session.start();
        EXPECT_TRUE(orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000));
        started.waitForFinished();
        during(session);
        auto stopped = session.stop();
        EXPECT_TRUE(orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 60000));
        EXPECT_TRUE(stopped.result().has_value());
        return QDir(session.bundlePath()).filePath(QStringLiteral("system.mov"));
    }

    orlentis::testing::PermissionGuard permissions {std::make_shared<orlentis::testing::FixedPermissions>()};
    QTemporaryDir folder;
};

TEST_P(SoundTiming, ABeepTrainKeepsEveryIntervalInTheSystemTrack)
{
    const orlentis::testing::BeepTrain beeps(0.5, 0.02);
    const QString system = record([](RecordingSession&) { orlentis::testing::processEvents(9000); });
    const std::vector<double> onsets = orlentis::testing::beepOnsets(system);
    // Every beep from the first the sink's monitor delivered (an idle sink
    // may start late) to the stop, each at its own place: the stream's first
    // seconds (while its place is settled) and the later ones alike.
    ASSERT_GE(onsets.size(), 2u);
    const double length = media::SoundReader(system, {48000, 1, media::SoundFormat::Sample::Float}).duration();
    EXPECT_GT(onsets.back(), length - beeps.period() - 0.05) << ::testing::PrintToString(onsets);
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[i - 1], beeps.period(), 0.001) << "between beeps " << i - 1 << " and " << i << " at "
                                                                      << onsets[i - 1] << " s";
}

TEST_P(SoundTiming, APauseTakesItsOwnLengthOutOfTheSound)
{
    const orlentis::testing::BeepTrain beeps(0.5, 0.02);
    double paused = 0;
    const QString system = record([&](RecordingSession& session) {
        orlentis::testing::processEvents(3000);
        // The pause starts and ends between beeps, well away from them, and
        // lasts no whole number of periods.
        ASSERT_TRUE(beeps.firstHeard());
        const double sinceFirst = PauseClock::hostNow() - *beeps.firstHeard();
        const double pauseAt = *beeps.firstHeard() + (std::floor(sinceFirst / beeps.period()) + 1.4) * beeps.period();
        orlentis::testing::processEvents(int(std::max(0.0, pauseAt - PauseClock::hostNow()) * 1000));
        session.pause();
        orlentis::testing::processEvents(int(3.2 * beeps.period() * 1000));
        session.resume();
        paused = session.pauseClock()->totalPaused();
        orlentis::testing::processEvents(3000);
    });
    ASSERT_GT(paused, 0);
    const std::vector<double> onsets = orlentis::testing::beepOnsets(system);
    ASSERT_GE(onsets.size(), 2u);
    // Each interval is a whole number of periods, less the pause where it
    // spans the pause.
    int spanning = 0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double interval = onsets[i] - onsets[i - 1];
        const bool acrossThePause = std::abs(interval - beeps.period()) > 0.05;
        spanning += acrossThePause;
        const double played = acrossThePause ? std::round((interval + paused) / beeps.period()) * beeps.period() - paused : beeps.period();
        EXPECT_NEAR(interval, played, 0.001) << "between beeps " << i - 1 << " and " << i << " at " << onsets[i - 1] << " s";
    }
    EXPECT_EQ(spanning, 1) << ::testing::PrintToString(onsets) << " paused " << paused;
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundTiming, orlentis::testing::soundServers, orlentis::testing::soundServerName);
