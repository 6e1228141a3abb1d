// The memory the process can count on: the system's figure and the limits
// of the control groups it runs in, read from a made-up file system.
#include "OrlentisCore/ProcessMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orlentis {
namespace {

// Two tests exercise ProcessMemory from opposite sides. The first is table-driven: each case lays
// out a small /proc and /sys/fs/cgroup tree in a temporary directory and passes that directory as
// the root, so the expected figures don't depend on the machine. The second measures the live
// process, and its steps build on one another: restart the peak, take a baseline, allocate, free,
// then restart the peak again.
constexpr qint64 gib = qint64(1) << 30;

// The files under a root of our own: path → content.
using Files = std::map<QString, QByteArray>;

// Keys begin with a slash, so they append directly to the root. A failed ASSERT returns from this
// helper only; the calling test carries on with a partly laid tree.
void lay(const QTemporaryDir& root, const Files& files)
{
    for (const auto& [path, content] : files) {
        const QString full = root.path() + path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

// 16777216 kB times 1024 is exactly 16 GiB. The three figures differ, so reading the wrong line
// would fail the cases.
const QByteArray meminfo16G = "MemTotal:       32000000 kB\nMemFree:         1000000 kB\nMemAvailable:   16777216 kB\n";

TEST(ProcessMemory, AvailableMemoryHonoursTheControlGroupLimit)
{
    struct Case {
        const char* name;
        Files files;
        qint64 expected;
    };
    // The expected value is the smaller of the system's figure and the tightest limit along the
    // group's path: 3221225472 bytes is 3 GiB, which beats 16 GiB. "max" sets no limit, and
    // without MemAvailable the total counts.
    const Case cases[] = {
        {"a cgroup v2 limit on a parent group binds its child",
            {{"/proc/meminfo", meminfo16G}, {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
                {"/sys/fs/cgroup/user.slice/memory.max", "3221225472\n"},
                {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"}},
            3 * gib},
        {"the smallest of nested limits",
            {{"/proc/meminfo", meminfo16G}, {"/proc/self/cgroup", "0::/a/b\n"}, {"/sys/fs/cgroup/a/memory.max", "8589934592\n"},
                {"/sys/fs/cgroup/a/b/memory.max", "1073741824\n"}},
            1 * gib},
        {"a container sees its own limit at the hierarchy's root",
            {{"/proc/meminfo", meminfo16G}, {"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/memory.max", "2147483648\n"}},
            2 * gib},
        {"cgroup v1 memory controller",
            {{"/proc/meminfo", meminfo16G}, {"/proc/self/cgroup", "5:devices:/\n4:memory:/docker/abc\n1:cpu:/\n"},
                {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "1073741824\n"}},
            1 * gib},
        {"cgroup v1 without a limit",
            {{"/proc/meminfo", meminfo16G}, {"/proc/self/cgroup", "4:memory:/x\n"},
                {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "9223372036854771712\n"}},
            16 * gib},
        {"no limit anywhere",
            {{"/proc/meminfo", meminfo16G}, {"/proc/self/cgroup", "0::/user.slice\n"}, {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
            16 * gib},
        {"less available than the limit",
            {{"/proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 1048576 kB\n"}, {"/proc/self/cgroup", "0::/\n"},
                {"/sys/fs/cgroup/memory.max", "4294967296\n"}},
            1 * gib},
        {"an older kernel without MemAvailable", {{"/proc/meminfo", "MemTotal: 4194304 kB\nMemFree: 1 kB\n"}}, 4 * gib},
        {"only a limit", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/memory.max", "2147483648\n"}}, 2 * gib},
        {"nothing to read", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case keeps one case's limits out of the next.
        QTemporaryDir root;
        lay(root, c.files);
        EXPECT_EQ(ProcessMemory::availableMemory(root.path()), c.expected);
        // The budget is half the available memory, so 3 GiB gives 1.5 GiB; when nothing is known
        // (0) it falls back to 1 GiB.
        EXPECT_EQ(ProcessMemory::defaultBatchBudget(root.path()), c.expected > 0 ? c.expected / 2 : gib);
    }
}

// The resident size and its peak are this process's own: memory touched
// raises both, freeing it lowers the one, and restarting the peak brings it
// back down to the resident size.
TEST(ProcessMemory, ResidentSizeAndItsPeakFollowWhatTheProcessTouches)
{
    constexpr qint64 block = qint64(64) << 20;
    ProcessMemory::configure(); // so that the freed block goes back at once
    ASSERT_TRUE(ProcessMemory::restartPeakResidentBytes());
    const qint64 before = ProcessMemory::residentBytes();
    ASSERT_GT(before, 0);
    {
        // Filling the block writes to its pages, which makes them resident; reserving alone might
        // not.
        std::vector<char> touched(size_t(block), 'x');
        EXPECT_GE(ProcessMemory::residentBytes(), before + block * 9 / 10);
    }
    const qint64 after = ProcessMemory::residentBytes();
    EXPECT_LT(after, before + block / 2);
    // Read after the block is freed, so the peak must have kept the high mark.
    EXPECT_GE(ProcessMemory::peakResidentBytes(), before + block * 9 / 10);
    ASSERT_TRUE(ProcessMemory::restartPeakResidentBytes());
    EXPECT_LT(ProcessMemory::peakResidentBytes(), before + block / 2);
    EXPECT_EQ(ProcessMemory::residentBytes(QStringLiteral("no-such-process")), 0);
}

} // namespace
} // namespace orlentis
