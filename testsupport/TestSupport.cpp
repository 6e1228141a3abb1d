#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orlentis::testing {

QString shownNumbers(const QString& text)
{
    static const QRegularExpression point(QStringLiteral("(?<=\\d)\\.(?=\\d)"));
    return QString(text).replace(point, QLocale().decimalPoint());
}

QByteArray standardErrorOf(const std::function<void()>& body)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("stderr"));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int capture = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    struct Restore {
        int saved;
        ~Restore()
        {
            std::fflush(stderr);
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    };
    {
        Restore restore {saved};
        body();
    }
    QFile written(folder.filePath("stderr"));
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

PrivateTemporaryFolder::PrivateTemporaryFolder()
    : m_previous(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (m_previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_previous);
}

QStringList PrivateTemporaryFolder::entries() const
{
    return QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void prepareIsolatedEnvironment()
{
    // A fresh HOME per test process: QSettings, Downloads, caches and the
    // trash all live below it.
    static QTemporaryDir home(QDir::tempPath() + "/orlentis-test-home-XXXXXX");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/.local/state").toUtf8());
    QCoreApplication::setOrganizationName("Orlentis");
    QCoreApplication::setApplicationName("Orlentis");
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::usleep(200);
    }
    return true;
}

void processEvents(int ms)
{
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!deadline.hasExpired());
}

} // namespace orlentis::testing
