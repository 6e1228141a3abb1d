// A recording stream through PipeWire itself: its graph thread runs at
// real-time priority wherever the process may have it; whose reader falls
// seconds behind: what its ring had no room for is told as lost, as many
// frames as the graph's cycles held, and nothing else goes missing.
#include "PipeWireSound.h"

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/SoundServer.h"

#include <QProcess>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

using namespace orlentis;

class PipeWireSound : public orlentis::testing::SoundServerTest { };

namespace {

QByteArray defaultSink()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
    EXPECT_TRUE(pactl.waitForFinished(5000));
    return pactl.readAllStandardOutput().trimmed();
}

} // namespace

TEST_P(PipeWireSound, TheGraphThreadRunsAtRealTimePriority)
{
    if (GetParam() != orlentis::testing::SoundServer::pipeWire)
        GTEST_SKIP() << "PipeWire's own";
    if (const std::string why = orlentis::testing::whyNoRealTime(); !why.empty())
        GTEST_SKIP() << why;
    const auto socket = orlentis::testing::pipeWireSocket();
    ASSERT_TRUE(socket);
    const int before = orlentis::testing::realTimeThreads();
    QString why;
    const auto stream = pipewire::SoundStream::open(*socket, defaultSink(), true, 2, "orlentis-tests", why);
    ASSERT_TRUE(stream) << why.toStdString();
    pipewire::SoundStream::Block block;
    for (int blocks = 0; blocks < 5; ++blocks)
        ASSERT_EQ(stream->next(block, 2000), pipewire::SoundStream::Next::block) << "no sound came";
    EXPECT_GT(orlentis::testing::realTimeThreads(), before);
}

TEST_P(PipeWireSound, WhatTheRingHadNoRoomForIsToldAsLost)
{
    if (GetParam() != orlentis::testing::SoundServer::pipeWire)
        GTEST_SKIP() << "PipeWire's own";
    const auto socket = orlentis::testing::pipeWireSocket();
    ASSERT_TRUE(socket);
    QString why;
    const auto stream = pipewire::SoundStream::open(*socket, defaultSink(), true, 2, "orlentis-tests", why);
    ASSERT_TRUE(stream) << why.toStdString();
    pipewire::SoundStream::Block block;
    int64_t frames = 0;
    int64_t lost = 0;
    int told = 0;
    int64_t firstLoss = 0;
    std::optional<double> first;
    double backAt = 0; // the first look after the pause
    const auto readFor = [&](double seconds) {
        const double until = PauseClock::hostNow() + seconds;
        while (PauseClock::hostNow() < until) {
            if (stream->next(block, 50) != pipewire::SoundStream::Next::block)
                continue;
            if (!first)
                first = block.heard;
            if (backAt == 0)
                backAt = PauseClock::hostNow();
            frames += block.frames;
            lost += block.lostBefore;
            told += block.lostBefore > 0;
            if (firstLoss == 0)
                firstLoss = block.lostBefore;
        }
    };
    readFor(0.5);
    // Three seconds without a look: the ring holds two, less the samples of
    // the cycles the stream still holds back to settle them.
    const double away = PauseClock::hostNow();
    const double heldBack = double(pipewire::CycleAccount::heldCycles * block.frames) / pipewire::SoundStream::sampleRate;
    backAt = 0;
    firstLoss = 0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    readFor(1.0);
    ASSERT_TRUE(first);
    ASSERT_GT(backAt, away);
    ASSERT_GE(told, 1);
    // What came while the ring was full, no more. (A loaded machine may fall
    // behind again while the reader catches up; that is told as a loss of
    // its own.)
    EXPECT_NEAR(double(firstLoss) / pipewire::SoundStream::sampleRate, backAt - away - (2.0 - heldBack), 0.1);
    // Every frame of the graph's cycles since the first came or was told.
    EXPECT_NEAR(double(frames + lost) / pipewire::SoundStream::sampleRate, block.heard.value_or(0) + double(block.frames) / 48000 - *first, 0.002);
}

INSTANTIATE_TEST_SUITE_P(EachServer, PipeWireSound, orlentis::testing::soundServers, orlentis::testing::soundServerName);
