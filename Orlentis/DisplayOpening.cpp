// See DisplayOpening.h.
#include "DisplayOpening.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace orlentis {
namespace {

// A message kept for later. The context Qt passes to a handler holds bare pointers, so the texts
// are copied to outlast the call.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    int line;
    QByteArray function;
    QString text;
};

// Qt takes a plain function as its message handler: what it needs lives here,
// and only while a DisplayOpening is unfinished.
QtMessageHandler g_previous = nullptr;
// Both pointers are null except between the constructor and finish(). Only one DisplayOpening may
// be unfinished at a time, since a second would overwrite them.
QList<HeldMessage>* g_held = nullptr;
DisplayOpening::Request* g_request = nullptr;

// A fatal message ends the process here with the one line; any other message waits in g_held for
// finish().
void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const QString line = DisplayOpening::failureLine(*g_request, DisplayOpening::installedPlatforms());
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
        // Ends the process before control returns to Qt, which would abort. No destructors or exit
        // handlers run, and the messages held so far are dropped.
        std::_Exit(1);
    }
    g_held->append({type, context.category, context.file, context.line, context.function, text});
}

// The display of the X11 plugin: the one given on the command line, else DISPLAY.
QString x11Failure(const DisplayOpening::Request& request)
{
    // A display from the command line is named even when DISPLAY is set too.
    if (request.display)
        return QStringLiteral("orlentis: could not open the display '%1' (given with -display)").arg(*request.display);
    if (request.x11Display.isEmpty())
        return QStringLiteral("orlentis: no display to open a window on (DISPLAY is not set)");
    return QStringLiteral("orlentis: could not open the display (DISPLAY '%1')").arg(request.x11Display);
}

QString waylandFailure(const DisplayOpening::Request& request)
{
    if (request.waylandDisplay.isEmpty())
        return QStringLiteral("orlentis: no display to open a window on (WAYLAND_DISPLAY is not set)");
    return QStringLiteral("orlentis: could not open the display (WAYLAND_DISPLAY '%1')").arg(request.waylandDisplay);
}

} // namespace

DisplayOpening::DisplayOpening(const std::optional<QString>& platform, const std::optional<QString>& display)
{
    // The environment is read now, so the line describes it as it was before the display was
    // opened.
    g_request = new Request {platform, display, qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
        qEnvironmentVariable("WAYLAND_DISPLAY")};
    g_held = new QList<HeldMessage>;
    // Installed last: holdOrEnd() uses both pointers without a test, and a message may arrive at
    // once.
    g_previous = qInstallMessageHandler(holdOrEnd);
}

DisplayOpening::~DisplayOpening()
{
    // Covers a scope left without finish(); after an explicit call this does nothing.
    finish();
}

void DisplayOpening::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // The old handler returns before the list goes, so a message raised from here on cannot reach
    // freed memory.
    qInstallMessageHandler(g_previous);
    const QList<HeldMessage> held = std::move(*g_held);
    delete g_held;
    g_held = nullptr;
    delete g_request;
    g_request = nullptr;
    for (const HeldMessage& message : held) {
        // A missing name was stored as empty and becomes null again. The context points into the
        // held message, which lives until the loop ends.
        const QMessageLogContext context(message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
            message.function.isEmpty() ? nullptr : message.function.constData(),
            message.category.isEmpty() ? nullptr : message.category.constData());
        if (g_previous)
            g_previous(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
    // Cleared only now, because the loop above still passes messages to it.
    g_previous = nullptr;
}

QString DisplayOpening::failureLine(const Request& request, const QStringList& installed)
{
    // The platform asked for: the command line's, else the environment's; Qt
    // tries the names of a list "a;b" in turn, each maybe with options after
    // a colon ("xcb:…").
    const bool onCommandLine = request.platform.has_value();
    // A platform on the command line hides the variable even when it is empty; the session's
    // displays are then described below.
    const QString asked = onCommandLine ? *request.platform : request.platformVariable;
    if (!asked.isEmpty()) {
        const QString source = onCommandLine ? QStringLiteral("given with -platform") : QStringLiteral("QT_QPA_PLATFORM");
        QString plugin;
        for (const QString& entry : asked.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
            // The first installed name wins, whatever its case: with xcb and wayland installed,
            // "foo;XCB:x;wayland" gives "xcb". Lower case lets the comparisons below match.
            if (plugin.isEmpty() && installed.contains(name, Qt::CaseInsensitive))
                plugin = name.toLower();
        }
        if (plugin.isEmpty()) {
            return QStringLiteral("orlentis: there is no platform plugin '%1' (%2; installed: %3)")
                .arg(asked, source, installed.join(QStringLiteral(", ")));
        }
        if (plugin == QLatin1String("xcb"))
            return x11Failure(request);
        // A prefix, so that names such as "wayland-egl" are covered.
        if (plugin.startsWith(QLatin1String("wayland")))
            return waylandFailure(request);
        return QStringLiteral("orlentis: the platform plugin '%1' could not be started (%2)").arg(plugin, source);
    }
    // Qt's own choice, X11 or Wayland by the session.
    if (request.display)
        return x11Failure(request);
    if (request.x11Display.isEmpty() && request.waylandDisplay.isEmpty())
        return QStringLiteral("orlentis: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    QStringList named;
    if (!request.x11Display.isEmpty())
        named.append(QStringLiteral("DISPLAY '%1'").arg(request.x11Display));
    if (!request.waylandDisplay.isEmpty())
        named.append(QStringLiteral("WAYLAND_DISPLAY '%1'").arg(request.waylandDisplay));
    return QStringLiteral("orlentis: could not open the display (%1)").arg(named.join(QStringLiteral(", ")));
}

QStringList DisplayOpening::installedPlatforms()
{
    // Read from each plugin's metadata, without loading it.
    QStringList names;
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        for (const QString& file : platforms.entryList(QDir::Files)) {
            // A file that is not a Qt plugin has empty metadata and adds no names.
            const QJsonObject metaData = QPluginLoader(platforms.filePath(file)).metaData();
            for (const QJsonValue key : metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray()) {
                if (!key.toString().isEmpty() && !names.contains(key.toString()))
                    names.append(key.toString());
            }
        }
    }
    // Sorted so that the message does not depend on the order of the folders.
    names.sort();
    return names;
}

} // namespace orlentis
