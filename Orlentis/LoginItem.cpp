/*
 * Turns starting at login on and off by writing or deleting one desktop entry, and reads the state
 * back from that same file, so nothing is cached between calls. Reading, writing and deleting all
 * take the location from entryPath(). Writing passes the program path through quotedExecArgument()
 * and replaces the file through QSaveFile. A failed write or removal surfaces as LoginItemError,
 * while a file that can't be read counts as off.
 */
#include "LoginItem.h"

#include "OrlentisCore/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace orlentis::LoginItem {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/orlentis.desktop");
}

bool isEnabled()
{
    QByteArray entry;
    try {
        entry = RegularFile::read(entryPath());
    } catch (const FileError&) {
        return false;
    }
    for (const QByteArray& bytes : entry.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0
            || line.compare(QLatin1String("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QString quotedExecArgument(const QString& path)
{
    // Desktop entry quoting: inside double quotes, escape " ` $ and \ with a
    // backslash; the backslashes then need escaping again for the string value.
    QString quoted;
    for (QChar c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // This runs after the loop so that it also doubles the backslashes the loop added: a$b becomes
    // a\$b and then a\\$b, and a backslash in the path ends up as four.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // A lone % would start a field code in an Exec line, so 50%.bin is written as 50%%.bin.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void setEnabled(bool enabled, const QString& executable)
{
    const QString path = entryPath();
    if (!enabled) {
        // A missing entry is already the wanted state and raises no error.
        if (QFile::exists(path) && !QFile::remove(path))
            throw LoginItemError(QCoreApplication::translate("LoginItem", "Couldn't remove the login item “%1”.")
                                     .arg(QDir::toNativeSeparators(path)));
        return;
    }
    const QString program = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw LoginItemError(QCoreApplication::translate("LoginItem", "Couldn't create the folder for login items."));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw LoginItemError(
            QCoreApplication::translate("LoginItem", "Couldn't write the login item: %1").arg(file.errorString()));
    QTextStream out(&file);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Orlentis\n"
        << "Comment=Everyday tools for your own files\n"
        << "Exec=" << quotedExecArgument(program) << "\n"
        << "Icon=orlentis\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // The stream buffers its text, which has to reach the file before commit() renames the
    // temporary file into place.
    out.flush();
    if (!file.commit())
        throw LoginItemError(
            QCoreApplication::translate("LoginItem", "Couldn't write the login item: %1").arg(file.errorString()));
}

} // namespace orlentis::LoginItem
