// A desktop panel with an XEmbed tray for the shell's on-screen tests: tint2
// along the bottom of the screen, in one of its stock looks.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace orlentis::testing {

// The stock tint2 configuration of a look ("light" or "dark").
inline QString panelLook(const QString& look)
{
    return QStringLiteral("/usr/share/tint2/horizontal-%1-opaque.tint2rc").arg(look);
}

// Whether tint2 and that look are installed (scripts/install-deps.sh).
inline bool hasPanel(const QString& look)
{
    return !QStandardPaths::findExecutable(QStringLiteral("tint2")).isEmpty() && QFileInfo::exists(panelLook(look));
}

// The tint2 panel, with its tray, for the life of the object.
class Panel {
public:
    explicit Panel(const QString& config)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("tint2"), {QStringLiteral("-c"), config});
    }
    ~Panel()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

} // namespace orlentis::testing
