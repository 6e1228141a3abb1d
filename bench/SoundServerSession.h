// A private sound server for one benchmark run, as the test runner starts
// them: PipeWire with its PulseAudio server (scripts/pipewire-session.sh) or
// PulseAudio itself, its default output a null sink, and as its default
// source a microphone that hears that output.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace orlentis::testing {
class EndingSoundServer;
}

namespace orlentis::bench {

class SoundServerSession {
public:
    enum class Server { pipeWire,
        pulseAudio };
    // "pipewire" or "pulseaudio".
    static std::optional<Server> named(const QString& name);

    // Starts it and points PULSE_SERVER at it for the life of the object;
    // throws Error when it cannot start here.
    explicit SoundServerSession(Server server);
    ~SoundServerSession();
    SoundServerSession(const SoundServerSession&) = delete;
    SoundServerSession& operator=(const SoundServerSession&) = delete;

    Server server() const { return m_server; }
    QString sink() const { return m_sink; }
    QString microphone() const { return m_microphone; }
    // What the server's own tools (pw-record, pw-link) need to find it.
    QProcessEnvironment environment() const;

private:
    void addMicrophone();

    Server m_server;
    QString m_sink;
    QString m_microphone;
    QByteArray m_previousPulseServer;
    bool m_hadPulseServer = false;
    // PipeWire's session script and its folder.
    QTemporaryDir m_folder;
    QProcess m_pipeWire;
    std::unique_ptr<testing::EndingSoundServer> m_pulseAudio;
};

} // namespace orlentis::bench
