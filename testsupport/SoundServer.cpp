#include "testsupport/SoundServer.h"

#include <QtGlobal>

namespace orlentis::testing {

std::string soundServerName(const ::testing::TestParamInfo<SoundServer>& info)
{
    return ::testing::PrintToString(info.param);
}

void PrintTo(SoundServer server, std::ostream* out)
{
    *out << (server == SoundServer::pipeWire ? "PipeWire" : "PulseAudio");
}

QByteArray soundServerAddress(SoundServer server)
{
    // PULSE_SERVER may already point elsewhere while a test runs: the
    // runner's PulseAudio address is the one the process started with.
    static const QByteArray pulseAudio = qgetenv("PULSE_SERVER");
    return server == SoundServer::pipeWire ? qgetenv("ORLENTIS_PIPEWIRE_PULSE_SERVER") : pulseAudio;
}

void SoundServerTest::SetUp()
{
    const QByteArray address = soundServerAddress(GetParam());
    m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previous = qgetenv("PULSE_SERVER");
    if (address.isEmpty())
        GTEST_SKIP() << "needs the test runner's " << soundServerName({GetParam(), 0}) << " sound server";
    qputenv("PULSE_SERVER", address);
}

void SoundServerTest::TearDown()
{
    if (m_hadPrevious)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
}

} // namespace orlentis::testing
