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
    std::optional<double> first;
    const auto readFor = [&](double seconds) {
        const double until = PauseClock::hostNow() + seconds;
        while (PauseClock::hostNow() < until) {
            if (stream->next(block, 50) != pipewire::SoundStream::Next::block)
                continue;
            if (!first)
                first = block.heard;
            frames += block.frames;
            lost += block.lostBefore;
            told += block.lostBefore > 0;
        }
    };
    readFor(0.5);
    // Three seconds without a look: the ring holds two.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    readFor(1.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(told, 1);
    EXPECT_NEAR(double(lost) / pipewire::SoundStream::sampleRate, 1.0, 0.2);
    // Every frame of the graph's cycles since the first came or was told.
    EXPECT_NEAR(double(frames + lost) / pipewire::SoundStream::sampleRate, block.heard.value_or(0) + double(block.frames) / 48000 - *first, 0.002);
}

INSTANTIATE_TEST_SUITE_P(EachServer, PipeWireSound, orlentis::testing::soundServers, orlentis::testing::soundServerName);
