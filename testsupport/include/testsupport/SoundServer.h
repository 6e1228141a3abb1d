// The sound servers a sound test runs against: PulseAudio itself and
// PipeWire's PulseAudio server, the one most desktops run. The test runner
// starts both; PULSE_SERVER names PulseAudio's and
// ORLENTIS_PIPEWIRE_PULSE_SERVER PipeWire's.
//
//   class SoundCapture : public orlentis::testing::SoundServerTest {};
//   TEST_P(SoundCapture, ...) { ... }
//   INSTANTIATE_TEST_SUITE_P(EachServer, SoundCapture, orlentis::testing::soundServers,
//       orlentis::testing::soundServerName);
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <gtest/gtest.h>

namespace orlentis::testing {

enum class SoundServer { pulseAudio,
    pipeWire };

inline const auto soundServers = ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire);

// "PulseAudio" or "PipeWire", for the names of the test cases.
std::string soundServerName(const ::testing::TestParamInfo<SoundServer>& info);

// Its name in gtest's messages.
void PrintTo(SoundServer server, std::ostream* out);

// The PulseAudio address of `server` in the test runner's session; empty when
// it does not run here.
QByteArray soundServerAddress(SoundServer server);

// A test run once against each server: PULSE_SERVER points at the test's one
// for the life of the test (processes started from it too), and the test
// skips when that server does not run here.
class SoundServerTest : public ::testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// A PulseAudio server of the test's own, its default output a null sink,
// that the test can end while something plays or records through it:
// PULSE_SERVER names it for the life of the object (processes started from
// the test too). It reaches no session bus, and is waited for until it
// answers. isInstalled() is false where no pulseaudio is installed here;
// failure() says why one that is did not come to answer.
//
//   EndingSoundServer server;
//   if (!server.isInstalled()) GTEST_SKIP() << server.failure();
//   ASSERT_TRUE(server.isRunning()) << server.failure();
class EndingSoundServer {
public:
    EndingSoundServer();
    ~EndingSoundServer();
    EndingSoundServer(const EndingSoundServer&) = delete;
    EndingSoundServer& operator=(const EndingSoundServer&) = delete;

    bool isInstalled() const { return m_installed; }
    bool isRunning() const { return m_running; }
    const std::string& failure() const { return m_failure; }
    // Kills the server (SIGKILL) and waits until it is gone.
    void kill();

private:
    QTemporaryDir m_home;
    QProcess m_server;
    bool m_installed = false;
    bool m_running = false;
    std::string m_failure;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Threads of this process running at real-time priority (SCHED_FIFO or
// SCHED_RR).
int realTimeThreads();

// Why no thread of this process can be given real-time priority here: it
// may not take it itself (no RLIMIT_RTPRIO, no CAP_SYS_NICE) and no
// RealtimeKit answers on the system bus; empty when one can.
std::string whyNoRealTime();

} // namespace orlentis::testing
