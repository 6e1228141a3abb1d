// Benchmarks of the free-up-space operations:
//   scan [DIR]     walks DIR with the large-file scanner as the tool configures it
//   measure [HOME] measures every cleanup category of HOME
// Without a folder each builds a temporary tree of --files files (default 20000).
#include "Bench.h"

#include "DiskOps/Cleanup.h"
#include "DiskOps/DiskScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <limits>

namespace orlentis::bench {
namespace {

// 20 top folders of 10 subfolders each, files spread over them.
void buildTree(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 20).arg((i / 20) % 10);
        if (i < 200)
            QDir().mkpath(folder);
        QFile file(QStringLiteral("%1/f%2").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(i % 7 * 1000, 'x'));
    }
}

QString folderArgument(const QStringList& args)
{
    // The first argument that is neither an option nor an option's value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i).startsWith("--"))
            ++i;
        else
            return args.at(i);
    }
    return {};
}

} // namespace

int scan(const QStringList& args)
{
    QString folder = folderArgument(args);
    QTemporaryDir generated;
    if (folder.isEmpty()) {
        folder = generated.path();
        buildTree(folder, intOption(args, "files", 20000));
    }
    DiskScanner scanner(std::numeric_limits<qint64>::max(), 0, 500'000'000, 200, 4);
    scanner.threads = intOption(args, "threads", 0);
    QElapsedTimer timer;
    timer.start();
    const DiskScan result = scanner.scan(QDir(folder).absolutePath(), {});
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    printLine({{"files", result.root.fileCount}, {"dirs", result.directories},
        {"bytes", result.root.size}, {"seconds", seconds}});
    return 0;
}

int measure(const QStringList& args)
{
    QString home = folderArgument(args);
    QTemporaryDir generated;
    if (home.isEmpty()) {
        home = generated.path();
        buildTree(home + "/.cache", intOption(args, "files", 20000));
    }
    home = QDir(home).absolutePath();
    // The variables of this process describe its own home, not another one.
    const auto places = home == QDir::homePath() ? CleanupCategory::Places::current(home)
                                                 : CleanupCategory::Places::defaults(home);
    for (const CleanupCategory& category : CleanupCategory::standard(home, places)) {
        QElapsedTimer timer;
        timer.start();
        const CleanupFinding finding = Cleanup::measure(category);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        printLine({{"category", category.id}, {"items", finding.items.size()},
            {"bytes", finding.size()}, {"unreadable", QJsonArray::fromStringList(finding.unreadable)},
            {"seconds", seconds}});
    }
    return 0;
}

} // namespace orlentis::bench
