/*
 * Runs tests against a chosen sound server by pointing PULSE_SERVER at it, and tells whether
 * real-time scheduling can be had. SoundServerTest uses the servers the test runner provides,
 * while EndingSoundServer starts a PulseAudio of its own that a test can kill. Both change the
 * environment of the whole process, so they remember the earlier value, and whether there was one,
 * and put it back at the end.
 */
#include "testsupport/SoundServer.h"

#include "testsupport/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace orlentis::testing {

namespace {

// The last `count` lines of the file at `path`.
std::string lastLines(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // With 8 lines and a count of 5 this starts at index 3; a file with fewer lines than `count`
    // comes back whole.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join('\n').toStdString();
}

} // namespace

// Has the signature GoogleTest expects of a name generator for parameterised tests.
// PrintToString() finds PrintTo() below through the enum's namespace, so the words written there
// must stay valid in a test name: no spaces or punctuation.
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
    // The PulseAudio address is fixed by the first call, so that call has to come before
    // PULSE_SERVER is changed; the PipeWire one is read afresh each time.
    return server == SoundServer::pipeWire ? qgetenv("ORLENTIS_PIPEWIRE_PULSE_SERVER") : pulseAudio;
}

void SoundServerTest::SetUp()
{
    const QByteArray address = soundServerAddress(GetParam());
    // Saved before the possible skip, because GoogleTest runs TearDown() after a skipped SetUp()
    // too, and it restores from these two.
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
    : m_previous(qgetenv("PULSE_SERVER"))
    , m_hadPrevious(qEnvironmentVariableIsSet("PULSE_SERVER"))
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        m_failure = "no pulseaudio is installed here";
        return;
    }
    m_installed = true;
    const QString socket = m_home.filePath(QStringLiteral("native"));
    QFile configuration(m_home.filePath(QStringLiteral("default.pa")));
    if (!configuration.open(QIODevice::WriteOnly)) {
        m_failure = "its configuration could not be written";
        return;
    }
    // The null sink gives clients an output without any sound hardware, and anonymous access lets
    // them connect without sharing a cookie.
    configuration.write(QStringLiteral("load-module module-null-sink sink_name=ending\n"
                                       "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                       "set-default-sink ending\n")
                            .arg(socket)
                            .toUtf8());
    configuration.close();
    const QByteArray address = "unix:" + QFile::encodeName(socket);
    qputenv("PULSE_SERVER", address);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A home and runtime folder of its own keep this server away from the user's PulseAudio
    // settings and sockets.
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    // No session bus: on the desktop's, or the one started for an X
    // display, another PulseAudio holds the name this one takes, and it
    // would end at once. Without a display none is started for it.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("no-bus")));
    m_server.setProcessEnvironment(environment);
    const QString log = m_home.filePath(QStringLiteral("pulseaudio.log"));
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(log);
    // With -n the default script is skipped and only the file given by -F is loaded. Staying in
    // the foreground makes m_server the server process itself, so its state and kill() apply to
    // it, and the idle time of -1 keeps it alive with no client connected.
    m_server.start(QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false"), QStringLiteral("-F"),
            m_home.filePath(QStringLiteral("default.pa"))});
    // Its socket is there before it answers, and stays after it ended: it
    // runs once it answers a client.
    QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(address));
    const auto answers = [&] {
        QProcess pactl;
        pactl.setProcessEnvironment(client);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    };
    // The wait ends early when the server dies, so its state is asked again afterwards: a
    // successful wait alone does not mean that it answered.
    if (!m_server.waitForStarted(10000))
        m_failure = "pulseaudio did not start: " + m_server.errorString().toStdString();
    else if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        m_failure = "pactl is missing, to ask it whether it answers";
    else if (waitUntil([&] { return m_server.state() == QProcess::NotRunning || answers(); }, 30000)
        && m_server.state() != QProcess::NotRunning)
        m_running = true;
    else
        m_failure = std::string(m_server.state() == QProcess::NotRunning ? "pulseaudio ended as it started"
                                                                         : "pulseaudio did not answer within 30 s")
            + "; its output ends:\n" + lastLines(log, 5);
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

// Returns after waiting for the process to end. PULSE_SERVER keeps the dead server's address until
// the destructor, so clients opened in between do not reach the earlier server.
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
        // The reset-on-fork flag is reported as part of the policy, and would make a real-time
        // thread match neither value. A thread that ended meanwhile gives -1, which matches
        // neither as well.
        const int policy = sched_getscheduler(thread.id) & ~SCHED_RESET_ON_FORK;
        count += policy == SCHED_FIFO || policy == SCHED_RR;
    }
    return count;
}

// An empty result means real time can be had, either by the process itself or with RealtimeKit
// there to ask. The attempt is made on a short-lived thread, which leaves the caller's own
// scheduling alone.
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
            // SCHED_OTHER accepts no priority but 0.
            parameter.sched_priority = 0;
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameter);
        }
    }).join();
    if (itself)
        return {};
    QProcess busctl;
    busctl.start(QStringLiteral("busctl"), {QStringLiteral("--system"), QStringLiteral("status"), QStringLiteral("org.freedesktop.RealtimeKit1")});
    // A missing busctl, or one that takes over 5 s, counts as no RealtimeKit.
    if (busctl.waitForFinished(5000) && busctl.exitStatus() == QProcess::NormalExit && busctl.exitCode() == 0)
        return {};
    return "this process may not take real-time scheduling (no RLIMIT_RTPRIO, no CAP_SYS_NICE) and no RealtimeKit answers";
}

} // namespace orlentis::testing
