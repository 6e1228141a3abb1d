// The player's sound clock on each sound server, against the server's own
// timing: a stream opened a while before its first start counts nothing of
// that while, and the clock never runs back as the server's reports come in
// (the library's time runs on the wall clock from the stream's connection:
// taken as it was, it once held the clock a whole buffer ahead for as long
// as the editor had been open before Play, then stepped it back).
#include "MediaKit/SoundOutput.h"
#include "testsupport/SoundServer.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

class SoundOutputClock : public orlentis::testing::SoundServerTest { };

// Plays silence for `seconds`, reading the clock all the while; returns the
// first reading, the last and the largest step back.
struct Readings {
    double first = -1;
    double last = -1;
    double largestStepBack = 0;
};

Readings play(SoundOutput& output, double seconds)
{
    Readings readings;
    EXPECT_TRUE(output.start([](float*, int) { return 0; }, {}));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        const double now = output.playedSeconds();
        if (readings.first < 0)
            readings.first = now;
        else
            readings.largestStepBack = std::max(readings.largestStepBack, readings.last - now);
        readings.last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    output.stop();
    return readings;
}

TEST_P(SoundOutputClock, CountsOnlyWhatWasHeardAndNeverRunsBack)
{
    const std::unique_ptr<SoundOutput> output = SoundOutput::system();
    ASSERT_TRUE(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the editor open before Play
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const Readings readings = play(*output, 3);
        EXPECT_LT(readings.first, 0.5); // not the time the stream stood idle
        EXPECT_LT(readings.largestStepBack, 0.001);
        EXPECT_GT(readings.last, 1.0); // the server played
    }
}

// Through PipeWire the graph takes the player's samples on its real-time
// thread: at ordinary priority a busy machine leaves gaps in the sound.
TEST_P(SoundOutputClock, PlaysFromARealTimeThreadThroughPipeWire)
{
    if (GetParam() != orlentis::testing::SoundServer::pipeWire)
        GTEST_SKIP() << "PipeWire's own";
    if (const std::string why = orlentis::testing::whyNoRealTime(); !why.empty())
        GTEST_SKIP() << why;
    const int before = orlentis::testing::realTimeThreads();
    const std::unique_ptr<SoundOutput> output = SoundOutput::system();
    ASSERT_TRUE(output);
    const Readings readings = play(*output, 0.5);
    EXPECT_GT(readings.last, 0.1); // the server played
    EXPECT_GT(orlentis::testing::realTimeThreads(), before);
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundOutputClock, orlentis::testing::soundServers, orlentis::testing::soundServerName);

} // namespace
