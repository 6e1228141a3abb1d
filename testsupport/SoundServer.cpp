#include "testsupport/SoundServer.h"

#include "testsupport/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <pthread.h>
#include <sched.h>
#include <thread>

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

EndingSoundServer::EndingSoundServer()
{
    const QString socket = m_home.filePath(QStringLiteral("native"));
    QFile configuration(m_home.filePath(QStringLiteral("default.pa")));
    if (!configuration.open(QIODevice::WriteOnly))
        return;
    configuration.write(QStringLiteral("load-module module-null-sink sink_name=ending\n"
                                       "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                       "set-default-sink ending\n")
                            .arg(socket)
                            .toUtf8());
    configuration.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    m_server.setProcessEnvironment(environment);
    m_server.start(QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false"), QStringLiteral("-F"),
            m_home.filePath(QStringLiteral("default.pa"))});
    if (!m_server.waitForStarted(10000))
        return;
    m_running = waitUntil([&] { return QFileInfo(socket).exists(); }, 20000);
    m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
}

EndingSoundServer::~EndingSoundServer()
{
    if (m_server.state() != QProcess::NotRunning)
        kill();
    if (m_hadPrevious)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
}

void EndingSoundServer::kill()
{
    m_server.kill();
    m_server.waitForFinished();
    m_running = false;
}

int realTimeThreads()
{
    int count = 0;
    for (const ProcessThread& thread : threadsOfThisProcess()) {
        const int policy = sched_getscheduler(thread.id) & ~SCHED_RESET_ON_FORK;
        count += policy == SCHED_FIFO || policy == SCHED_RR;
    }
    return count;
}

std::string whyNoRealTime()
{
    bool itself = false;
    std::thread([&] {
        sched_param parameter {};
        parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
        itself = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
        // Back to ordinary: a thread just joined may still be listed among
        // the process's for a moment, and must not count as real-time.
        if (itself) {
            parameter.sched_priority = 0;
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameter);
        }
    }).join();
    if (itself)
        return {};
    QProcess busctl;
    busctl.start(QStringLiteral("busctl"), {QStringLiteral("--system"), QStringLiteral("status"), QStringLiteral("org.freedesktop.RealtimeKit1")});
    if (busctl.waitForFinished(5000) && busctl.exitStatus() == QProcess::NormalExit && busctl.exitCode() == 0)
        return {};
    return "this process may not take real-time scheduling (no RLIMIT_RTPRIO, no CAP_SYS_NICE) and no RealtimeKit answers";
}

} // namespace orlentis::testing
