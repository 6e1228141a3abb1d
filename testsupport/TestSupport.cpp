/*
 * Gives tests a private home and temporary folder, file entries named by raw bytes, texts in the
 * locale's number style, captured standard error, event loop waits and a view of the process's
 * threads. Much of it works on process-wide state: environment variables, file descriptor 2 and
 * the application's names. The changes to TMPDIR and standard error are undone by destructors,
 * while the home set by prepareIsolatedEnvironment() stays for the rest of the process. Both test
 * mains call that function before they construct the application object.
 */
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

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::testing {

bool makeEntryNamedBy(const QString& parent, const QByteArray& name, const QByteArray& contents, bool folder)
{
    const QByteArray path = QFile::encodeName(parent) + '/' + name;
    // `contents` is ignored for a folder.
    if (folder)
        return ::mkdir(path.constData(), 0755) == 0;
    // O_EXCL makes a name that is already there a failure, so an existing entry is never
    // overwritten.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    // close() stands first, so that a failed or short write cannot skip it and leak the
    // descriptor.
    return ::close(fd) == 0 && written;
}

std::optional<QByteArray> contentsOfEntryNamedBy(const QString& parent, const QByteArray& name)
{
    const QByteArray path = QFile::encodeName(parent) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray contents;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        contents.append(buffer, n);
    ::close(fd);
    // read() ends the loop with 0 at the end of the file and -1 on an error. A folder can be
    // opened for reading but not read, so it ends here, while an empty file gives an empty array.
    if (n < 0)
        return std::nullopt;
    return contents;
}

QList<QByteArray> entryNamesIn(const QString& folder)
{
    // Stays empty for a folder that cannot be opened, which the caller cannot tell from an empty
    // one.
    QList<QByteArray> names;
    if (DIR* listed = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(listed))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(QByteArray(entry->d_name));
        ::closedir(listed);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString shownNumbers(const QString& text)
{
    static const QRegularExpression point(QStringLiteral("(?<=\\d)\\.(?=\\d)"));
    // Exactly three digits must follow: both commas of "1,234,567" match, the one in "1,2345" does
    // not.
    static const QRegularExpression group(QStringLiteral("(?<=\\d),(?=\\d\\d\\d(?!\\d))"));
    static const QRegularExpression number(QStringLiteral("(\\d+(?:[.:,]\\d+)*)"));
    const QLocale locale;
    QString shown = text;
    // Has to come before the replacements below: `number` knows only the plain separators, and
    // with the placeholder in it "1.5" would be set apart as two numbers.
    if (locale.textDirection() == Qt::RightToLeft) {
        // Each number (a clock's "00:04.9" is one) set apart, as the
        // application's texts set it.
        shown.replace(number, QString(QChar(0x2066)) + QStringLiteral("\\1") + QChar(0x2069));
    }
    // The group separator first: German's is a point.
    shown.replace(point, QStringLiteral("\x01"));
    shown.replace(group, locale.groupSeparator());
    // Under German "16,384.5" has by now become "16.384", the placeholder and "5"; this step makes
    // it "16.384,5".
    shown.replace(QStringLiteral("\x01"), locale.decimalPoint());
    const QString zero = locale.zeroDigit();
    if (zero.size() != 1 || zero == QLatin1String("0"))
        return shown;
    // Digits follow the locale's zero in order: with U+0660 as zero, '5' becomes U+0665.
    for (QChar& c : shown) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(zero.at(0).unicode() + (c.unicode() - '0'));
    }
    return shown;
}

QByteArray standardErrorOf(const std::function<void()>& body)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("stderr"));
    // Text buffered earlier goes to the real standard error, not into the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int capture = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    // A destructor puts the descriptor back even when `body` throws.
    struct Restore {
        int saved;
        ~Restore()
        {
            // Must precede dup2(), or text still buffered would miss the file.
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
    // Null means TMPDIR was not set; one set to an empty text is put back as such.
    if (m_previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_previous);
}

QStringList PrivateTemporaryFolder::entries() const
{
    // QDir::System adds what the other filters leave out, such as broken links, FIFOs and sockets.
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
        // Asked once more, since the last round of events may have fulfilled it.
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
    // Runs at least one round, even with `ms` at 0.
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!deadline.hasExpired());
}

std::vector<ProcessThread> threadsOfThisProcess()
{
    std::vector<ProcessThread> threads;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        // "id (name) state ppid …": the name may hold spaces and brackets;
        // the nice level is the 17th field after it.
        const QByteArray line = stat.readAll();
        // The last bracket ends the name, which may hold some itself: "12 (a) b) S" gives "a) b".
        // The fields then start at the state, two characters on.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 17)
            continue;
        threads.push_back({pid_t(task.toInt()), line.mid(open + 1, close - open - 1), fields[16].toInt()});
    }
    return threads;
}

std::string whyNoNice(int nice)
{
    bool may = false;
    // Tried on a thread that ends at once, because Linux sets the nice level per thread and the
    // caller's must stay as it is.
    std::thread([&] { may = setpriority(PRIO_PROCESS, id_t(gettid()), nice) == 0; }).join();
    if (may)
        return {};
    return "this process may not raise a thread to nice " + std::to_string(nice) + " (no CAP_SYS_NICE, RLIMIT_NICE too low)";
}

} // namespace orlentis::testing
