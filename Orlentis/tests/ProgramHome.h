// The orlentis program run by the tests, in a home of its own.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace orlentis::testing {

// A private home, data and runtime folder per test: the program's settings,
// recordings and single-instance socket stay inside it.
class ProgramHome {
public:
    // The home folder is `below` inside the test's temporary folder, or that
    // folder itself.
    explicit ProgramHome(const QString& below = {})
        : m_path(below.isEmpty() ? m_root.path() : m_root.filePath(below))
    {
        QDir().mkpath(m_path);
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_path; }
    QString runtime() const { return m_home.filePath("runtime"); }
    // Where the running program answers later launches: below the home
    // folder, whatever the runtime folder.
    QString socket() const { return m_home.filePath(".local/state/orlentis/instance/orlentis.socket"); }
    QString recordings() const { return m_home.filePath("Videos/Orlentis"); }
    // The program's settings file (QSettings' native format, "key=value" lines).
    QString settingsFile() const { return m_home.filePath(".config/Orlentis/Orlentis.conf"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_path);
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", runtime());
        return env;
    }

    void start(QProcess& process, const QStringList& arguments) const
    {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(ORLENTIS_PROGRAM), arguments);
    }

    QStringList bundles() const { return QDir(recordings()).entryList({"*.orrec"}, QDir::Dirs, QDir::Name); }

private:
    QTemporaryDir m_root;
    const QString m_path;
    const QDir m_home {m_path};
};

inline QJsonObject readJson(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace orlentis::testing
