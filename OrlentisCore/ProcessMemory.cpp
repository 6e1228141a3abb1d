#include "OrlentisCore/ProcessMemory.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orlentis::ProcessMemory {

namespace {
// Anything this large goes straight to its own mapping. Setting the threshold
// also turns off the library's habit of raising it after a large free.
constexpr int mappedFrom = 1 << 20;
// A pool's free top beyond this is handed back at once.
constexpr int trimAbove = 2 << 20;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // Small text files of the kernel: their size reads as 4096 or 0, so no
    // more than a page is asked for.
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// A limit file's figure; none for "max", unreadable text, and the figure
// cgroup v1 shows for no limit (a page short of 2^63).
std::optional<qint64> limitIn(const QString& path)
{
    const QByteArray text = contentOf(path).trimmed();
    bool ok = false;
    const qint64 bytes = text.toLongLong(&ok);
    if (!ok || bytes <= 0 || bytes >= (qint64(1) << 60))
        return std::nullopt;
    return bytes;
}

// The smallest limit on the way from the process's own group up to the
// hierarchy's root: a parent's limit binds its children too.
std::optional<qint64> smallestLimitAbove(const QString& mount, QString group, const QString& file)
{
    std::optional<qint64> smallest;
    for (;;) {
        if (const auto limit = limitIn(QDir::cleanPath(mount + QLatin1Char('/') + group + QLatin1Char('/') + file)))
            smallest = std::min(smallest.value_or(*limit), *limit);
        if (group.isEmpty() || group == QLatin1String("/"))
            return smallest;
        group = group.left(std::max<qsizetype>(0, group.lastIndexOf(QLatin1Char('/'))));
    }
}

// Every line of /proc/self/cgroup is "id:controllers:path"; v2 has
// one line with id 0 and no controllers.
std::optional<qint64> controlGroupLimit(const QString& root)
{
    std::optional<qint64> smallest;
    const auto take = [&smallest](std::optional<qint64> limit) {
        if (limit)
            smallest = std::min(smallest.value_or(*limit), *limit);
    };
    const QList<QByteArray> lines = contentOf(root + QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QString group = QString::fromUtf8(fields.mid(2).join(':'));
        if (fields[0] == "0" && fields[1].isEmpty())
            take(smallestLimitAbove(root + QStringLiteral("/sys/fs/cgroup"), group, QStringLiteral("memory.max")));
        else if (fields[1].split(',').contains("memory"))
            take(smallestLimitAbove(root + QStringLiteral("/sys/fs/cgroup/memory"), group, QStringLiteral("memory.limit_in_bytes")));
    }
    return smallest;
}

// A figure of /proc/meminfo or /proc/PID/status ("MemAvailable:   23217644 kB")
// in bytes.
std::optional<qint64> memoryInfo(const QByteArray& meminfo, const QByteArray& key)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> words = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 kibibytes = words.value(0).toLongLong(&ok);
        if (ok && kibibytes > 0)
            return kibibytes * 1024;
    }
    return std::nullopt;
}

// A figure of /proc/PID/status ("VmRSS:     1234 kB") in bytes.
qint64 statusBytes(const QString& process, const QByteArray& key)
{
    return memoryInfo(contentOf(QStringLiteral("/proc/%1/status").arg(process)), key).value_or(0);
}

} // namespace

void configure()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, trimAbove);
#endif
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

qint64 availableMemory(const QString& root)
{
    const QByteArray meminfo = contentOf(root + QStringLiteral("/proc/meminfo"));
    std::optional<qint64> system = memoryInfo(meminfo, "MemAvailable");
    if (!system)
        system = memoryInfo(meminfo, "MemTotal");
    const std::optional<qint64> group = controlGroupLimit(root);
    if (system && group)
        return std::min(*system, *group);
    return system.value_or(group.value_or(0));
}

qint64 residentBytes(const QString& process)
{
    return statusBytes(process, "VmRSS");
}

qint64 peakResidentBytes()
{
    return statusBytes(QStringLiteral("self"), "VmHWM");
}

bool restartPeakResidentBytes()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

qint64 defaultBatchBudget(const QString& root)
{
    const qint64 available = availableMemory(root);
    return available > 0 ? available / 2 : qint64(1) << 30;
}

} // namespace orlentis::ProcessMemory
