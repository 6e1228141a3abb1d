// Sound recorded through the real recorder keeps its own time, on PulseAudio
// and on PipeWire's pulse server: a steady train of beeps played into the
// default output comes out of the system-sound track with every interval as
// it was played (nothing cut out of the stream, no silence put in), and a
// pause takes its own length out of the sound and nothing else.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/SoundReader.h"

#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace orlentis;

class SoundTiming : public orlentis::testing::SoundRecordingTest { };

TEST_P(SoundTiming, ABeepTrainKeepsEveryIntervalInTheSystemTrack)
{
    const orlentis::testing::BeepTrain beeps(0.5, 0.02);
    const auto recording = record(5, [](RecordingSession&) { orlentis::testing::processEvents(9000); });
    ASSERT_TRUE(recording);
    orlentis::testing::expectBeepsAsRendered(*recording, beeps);
    // To the stop.
    const QString system = QDir(recording->bundle).filePath(QStringLiteral("system.mov"));
    const double length = media::SoundReader(system, {48000, 1, media::SoundFormat::Sample::Float}).duration();
    const std::vector<double> onsets = orlentis::testing::beepOnsets(system);
    EXPECT_GT(onsets.back(), length - beeps.period() - 0.05) << ::testing::PrintToString(onsets);
}

TEST_P(SoundTiming, APauseTakesItsOwnLengthOutOfTheSound)
{
    const orlentis::testing::BeepTrain beeps(0.5, 0.02);
    const auto recording = record(5, [&](RecordingSession& session) {
        orlentis::testing::processEvents(3000);
        orlentis::testing::pauseBetweenBeeps(session, beeps);
        orlentis::testing::processEvents(3000);
    });
    ASSERT_TRUE(recording);
    ASSERT_GT(recording->paused, 0);
    const std::vector<double> found = recording->systemBeeps();
    ASSERT_TRUE(std::any_of(found.begin(), found.end(), [&](double t) { return t < recording->pausedAt; }));
    ASSERT_TRUE(std::any_of(found.begin(), found.end(), [&](double t) { return t > recording->pausedAt + recording->paused; }));
    orlentis::testing::expectBeepsAsRendered(*recording, beeps);
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundTiming, orlentis::testing::soundServers, orlentis::testing::soundServerName);
