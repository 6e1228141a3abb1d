/*
 * Sets up a sound server for a benchmark, with a null output and a microphone that hears it, and
 * takes it down again. The constructor starts the chosen server and settles the output's name,
 * then addMicrophone() builds on both, so that order matters. The two servers are reached by
 * different routes: pactl through PULSE_SERVER in this process's own environment, PipeWire's tools
 * through the runtime folder that environment() adds. The destructor ends the server first and
 * then puts PULSE_SERVER back as it was.
 */
#include "SoundServerSession.h"

#include "Bench.h"

#include "OrlentisCore/Error.h"
#include "testsupport/SoundServer.h"

#include <QFile>
#include <QThread>
#include <csignal>

namespace orlentis::bench {

namespace {

// False for a program that did not start, ran past 20 seconds, crashed or returned a nonzero code.
// The child inherits this process's environment, so PULSE_SERVER must be set before the call.
bool pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A file that cannot be opened reads as an empty string; trimming drops the newline a shell script
// leaves at the end.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

std::optional<SoundServerSession::Server> SoundServerSession::named(const QString& name)
{
    if (name == QLatin1String("pipewire"))
        return Server::pipeWire;
    if (name == QLatin1String("pulseaudio"))
        return Server::pulseAudio;
    return std::nullopt;
}

SoundServerSession::SoundServerSession(Server server)
    : m_server(server)
{
    // qgetenv() gives an empty value for an unset variable too, so this flag tells the destructor
    // whether to restore or unset it.
    m_hadPulseServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previousPulseServer = qgetenv("PULSE_SERVER");
    if (server == Server::pulseAudio) {
        m_pulseAudio = std::make_unique<testing::EndingSoundServer>();
        if (!m_pulseAudio->isRunning())
            throw Error(QStringLiteral("PulseAudio did not start: %1").arg(QString::fromStdString(m_pulseAudio->failure())));
        m_sink = QStringLiteral("ending");
    } else {
        const QString dir = m_folder.filePath(QStringLiteral("session"));
        m_pipeWire.start(QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(ORLENTIS_SOURCE_DIR "/scripts/pipewire-session.sh"), dir});
        // Waits at most about 30 seconds (300 tries of 100 ms), less once either marker file
        // appears. A timeout also ends in the throw below, with no reason after the colon.
        for (int tries = 0; tries < 300 && !QFile::exists(dir + QStringLiteral("/ready")) && !QFile::exists(dir + QStringLiteral("/failed")); ++tries)
            QThread::msleep(100);
        if (!QFile::exists(dir + QStringLiteral("/ready")))
            throw Error(QStringLiteral("PipeWire did not start: %1").arg(readFile(dir + QStringLiteral("/failed"))));
        qputenv("PULSE_SERVER", readFile(dir + QStringLiteral("/pulse-server")).toUtf8());
        m_sink = QStringLiteral("orlentis_pipewire_null");
    }
    addMicrophone();
}

SoundServerSession::~SoundServerSession()
{
    m_pulseAudio.reset();
    if (m_pipeWire.state() != QProcess::NotRunning) {
        const QString pid = readFile(m_folder.filePath(QStringLiteral("session/pid")));
        // The process held by m_pipeWire is dbus-run-session, so the signal goes to the pid noted
        // in the session folder, and the wait is for the wrapper to end after it.
        if (!pid.isEmpty())
            ::kill(pid_t(pid.toInt()), SIGTERM);
        m_pipeWire.waitForFinished(20000);
    }
    if (m_hadPulseServer)
        qputenv("PULSE_SERVER", m_previousPulseServer);
    else
        qunsetenv("PULSE_SERVER");
}

QProcessEnvironment SoundServerSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_server == Server::pipeWire)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("session/runtime")));
    return environment;
}

void SoundServerSession::addMicrophone()
{
    m_microphone = QStringLiteral("orlentis_bench_microphone");
    const QString format = QStringLiteral("channels=1 rate=48000 channel_map=mono");
    // PulseAudio remaps the output's monitor. PipeWire's remap runs only at
    // the graph's rate: there a source of its own takes the output's sound
    // through a link, as a headset's does.
    if (m_server == Server::pulseAudio) {
        if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=") + m_sink + QStringLiteral(".monitor"),
                QStringLiteral("source_name=") + m_microphone, format}))
            throw Error(QStringLiteral("No microphone could be made."));
    } else {
        if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("media.class=Audio/Source/Virtual"),
                QStringLiteral("sink_name=") + m_microphone, format}))
            throw Error(QStringLiteral("No microphone could be made."));
        // The new source's ports come a moment after the module.
        bool linked = false;
        // Linking fails until the ports exist, so it is simply tried again, up to 100 times with
        // 100 ms between.
        for (int tries = 0; tries < 100 && !linked; ++tries) {
            QProcess link;
            link.setProcessEnvironment(environment());
            // Only the output's front left channel is linked, so sound played on the right alone
            // does not reach the microphone.
            link.start(QStringLiteral("pw-link"), {m_sink + QStringLiteral(":monitor_FL"), m_microphone + QStringLiteral(":input_MONO")});
            linked = link.waitForFinished(10000) && link.exitStatus() == QProcess::NormalExit && link.exitCode() == 0;
            if (!linked)
                QThread::msleep(100);
        }
        if (!linked)
            throw Error(QStringLiteral("The microphone could not be linked to the output."));
    }
    if (!pactl({QStringLiteral("set-default-source"), m_microphone}))
        throw Error(QStringLiteral("The microphone could not be made the default source."));
}

} // namespace orlentis::bench
