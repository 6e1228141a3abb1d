/*
 * Connects a test process to a Wayland session that runs outside it and drives the helper programs
 * the tests use there. The session is a folder: join() waits for its marker files and then copies
 * its env file into this process's environment, which later calls and child processes rely on. The
 * chooser is steered through files in the same folder. Pointer drags run as a child process that
 * ends by itself, while WaylandPainter keeps its child running and collects the paint lines it
 * prints.
 */
#include "RecorderKit/testing/WaylandTestSession.h"

#include "MediaKit/MediaTypes.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdlib>

namespace orlentis::testing {

void WaylandTestSession::placeWindows(bool listing, Desktop desktop)
{
    // join() returns nothing on success and a reason on failure, so `!join(desktop)` means the
    // session was joined. Only then is a platform that was already set replaced; a listing never
    // waits for the session.
    if (!listing && !join(desktop))
        qputenv("QT_QPA_PLATFORM", "wayland");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString WaylandTestSession::folder()
{
    return qEnvironmentVariable("ORLENTIS_WAYLAND_SESSION");
}

std::optional<QString> WaylandTestSession::join(Desktop desktop)
{
    // The session's env file points ORLENTIS_WAYLAND_SESSION at the one joined.
    const QString dir = desktop == Desktop::oneOutput ? folder() : qEnvironmentVariable("ORLENTIS_WAYLAND_OUTPUTS_SESSION");
    if (dir.isEmpty())
        return QStringLiteral("no Wayland test session (scripts/run-tests.sh starts one)");
    QDeadlineTimer deadline(30000);
    // "ready" is looked at before "failed" and the deadline, so a session that is up is taken at
    // once, even after 30 s.
    while (!QFile::exists(dir + QStringLiteral("/ready"))) {
        QFile failed(dir + QStringLiteral("/failed"));
        if (failed.open(QIODevice::ReadOnly))
            return QStringLiteral("the Wayland test session did not start: ") + QString::fromUtf8(failed.readAll()).trimmed();
        if (deadline.hasExpired())
            return QStringLiteral("the Wayland test session was not ready within 30 s");
        QThread::msleep(100);
    }
    if (QFile::exists(dir + QStringLiteral("/ended")))
        return QStringLiteral("the Wayland test session ended early");
    QFile env(dir + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly))
        return QStringLiteral("the Wayland test session wrote no environment");
    for (const QByteArray& line : env.readAll().split('\n')) {
        // Splits at the first '=' only, so A=b=c sets A to "b=c"; empty lines and lines without a
        // name are passed over.
        const int equals = line.indexOf('=');
        if (equals > 0)
            qputenv(line.left(equals).constData(), line.mid(equals + 1));
    }
    return std::nullopt;
}

namespace {

// The chooser's switches are files in the session's folder.
void setChooserSwitch(const QString& name, bool on)
{
    const QString path = WaylandTestSession::folder() + QLatin1Char('/') + name;
    if (on) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    } else {
        QFile::remove(path);
    }
}

} // namespace

void WaylandTestSession::setChooserRefuses(bool refuses)
{
    setChooserSwitch(QStringLiteral("refuse"), refuses);
}

void WaylandTestSession::setChooserHolds(bool holds)
{
    // A "holding" file left from an earlier hold would make chooserIsHolding() true at once, so it
    // goes before the new hold is switched on.
    if (holds)
        QFile::remove(folder() + QStringLiteral("/holding"));
    setChooserSwitch(QStringLiteral("hold"), holds);
}

bool WaylandTestSession::chooserIsHolding()
{
    return QFile::exists(folder() + QStringLiteral("/holding"));
}

void WaylandTestSession::setChooserOutput(const QString& output)
{
    QFile file(folder() + QStringLiteral("/choose"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(output.toUtf8() + '\n');
}

bool dragPointer(QPoint from, QPoint to, QSize desktop)
{
    // The tool's own pauses add up to about 1.5 s (500 + 100 + 100 + 12 × 40 + 100 + 200 ms), far
    // below the limit of 30 s.
    return runSessionTool(QStringLiteral(ORLENTIS_WAYLAND_POINTER),
        {QString::number(desktop.width()), QString::number(desktop.height()), QString::number(from.x()),
            QString::number(from.y()), QString::number(to.x()), QString::number(to.y())},
        30000)
        .has_value();
}

std::optional<QByteArray> runSessionTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool near(uint32_t a, uint32_t b, int tolerance)
{
    // Compares blue, green and red separately and ignores the top byte: 0xd02020 and 0xd02420
    // differ by 4 in green, so they are near at a tolerance of 4 but not at 3.
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    }
    return true;
}

uint32_t rgbAt(const media::Picture& picture, int x, int y)
{
    const uint8_t* p = picture.data.data() + size_t(y) * size_t(picture.strides[0]) + size_t(x) * 4; // BGRA
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

WaylandPainter::WaylandPainter(int intervalMs)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] { readOutput(); });
    m_process->start(QStringLiteral(ORLENTIS_WAYLAND_PAINTER), {QString::number(intervalMs)});
}

WaylandPainter::~WaylandPainter()
{
    m_process->kill();
    m_process->waitForFinished(5000);
}

void WaylandPainter::readOutput()
{
    // Takes whole lines only; a partly received one stays buffered until its end arrives. "paint 2
    // e0c020 12.500000 1920x1080" gives five fields, of which the size is not kept.
    while (m_process->canReadLine()) {
        const QList<QByteArray> fields = m_process->readLine().trimmed().split(' ');
        if (fields.size() < 4 || fields[0] != "paint")
            continue;
        std::lock_guard lock(m_mutex);
        m_paints.push_back({fields[1].toInt(), fields[2].toUInt(nullptr, 16), fields[3].toDouble()});
    }
}

void WaylandPainter::redraw()
{
    // The painter redraws when it reads a newline, so the line end is what counts here, not the
    // word.
    m_process->write("redraw\n");
    m_process->waitForBytesWritten(1000);
}

bool WaylandPainter::waitForPaints(int count, int timeoutMs)
{
    return waitUntil([&] {
        // Waiting on the process itself brings its output in without an event loop. `count` is the
        // total since the painter started, not the number of new paints.
        m_process->waitForReadyRead(1);
        readOutput();
        std::lock_guard lock(m_mutex);
        return int(m_paints.size()) >= count;
    },
        timeoutMs);
}

std::vector<WaylandPainter::Paint> WaylandPainter::paints()
{
    // What the painter wrote meanwhile, also while no event loop ran.
    while (m_process->waitForReadyRead(20))
        readOutput();
    readOutput();
    std::lock_guard lock(m_mutex);
    return m_paints;
}

} // namespace orlentis::testing
