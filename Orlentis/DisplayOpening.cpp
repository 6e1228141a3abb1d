// See DisplayOpening.h.
#include "DisplayOpening.h"

#include <QList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace orlentis {
namespace {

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
QList<HeldMessage>* g_held = nullptr;

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const QString line = DisplayOpening::failureLine(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_held->append({type, context.category, context.file, context.line, context.function, text});
}

} // namespace

DisplayOpening::DisplayOpening()
{
    g_held = new QList<HeldMessage>;
    g_previous = qInstallMessageHandler(holdOrEnd);
}

DisplayOpening::~DisplayOpening()
{
    finish();
}

void DisplayOpening::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    qInstallMessageHandler(g_previous);
    const QList<HeldMessage> held = std::move(*g_held);
    delete g_held;
    g_held = nullptr;
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
            message.function.isEmpty() ? nullptr : message.function.constData(),
            message.category.isEmpty() ? nullptr : message.category.constData());
        if (g_previous)
            g_previous(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
    g_previous = nullptr;
}

QString DisplayOpening::failureLine(const QString& x11Display, const QString& waylandDisplay)
{
    if (x11Display.isEmpty() && waylandDisplay.isEmpty())
        return QStringLiteral("orlentis: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    QStringList named;
    if (!x11Display.isEmpty())
        named.append(QStringLiteral("DISPLAY '%1'").arg(x11Display));
    if (!waylandDisplay.isEmpty())
        named.append(QStringLiteral("WAYLAND_DISPLAY '%1'").arg(waylandDisplay));
    return QStringLiteral("orlentis: could not open the display (%1)").arg(named.join(QStringLiteral(", ")));
}

} // namespace orlentis
