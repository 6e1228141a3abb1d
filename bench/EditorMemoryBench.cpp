// editor-memory [--cycles N] [--seconds S]: what an editor window keeps after
// it closes. Runs the application itself (main window, tools, launch hooks)
// with a private home, writes a 1920 × 1080 recording with camera and sound
// through the recorder's own writers, then opens its editor, waits until the
// editor has loaded (preview, film strip, waveform), closes it and waits until
// the window is gone, N times (20 by default). Prints the resident memory
// before the first opening and after each closing, then the growth per cycle
// from the third cycle on and the ratio of the last figure to the first,
// with the load average.
#include "Bench.h"

#include "EditorKit/testing/TestBundle.h"
#include "CommandLine.h"
#include "OrlentisApp.h"
#include "EditorUI/EditorModel.h"
#include "EditorContainer.h"
#include "EditorWindow.h"
#include "EditorUI/EditorWindows.h"
#include "OrlentisCore/WorkerPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace orlentis::bench {

namespace {

double residentMB()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Lets queued work and deferred deletions run, and the background threads end.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= milliseconds && QThreadPool::globalInstance()->activeThreadCount() == 0
                        && WorkerPool::shared().activeThreadCount() == 0; },
        milliseconds + 30000);
}

EditorModel* loadedModel(const QString& bundle)
{
    auto* window = qobject_cast<EditorWindow*>(EditorWindows::window(bundle));
    return window && window->container() ? window->container()->model() : nullptr;
}

} // namespace

int editorMemory(const QStringList& args)
{
    const int cycles = intOption(args, QStringLiteral("cycles"), 20);
    const int seconds = intOption(args, QStringLiteral("seconds"), 20);

    // Settings, recordings and caches of this run only.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, QFile::encodeName(home.filePath(QString::fromLatin1(name))));
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication::setOrganizationName(QStringLiteral("Orlentis"));
    QApplication::setApplicationName(QStringLiteral("Orlentis"));

    const QString bundle = home.filePath(QStringLiteral("Recording.orrec"));
    TestBundle recipe;
    recipe.screenSize = {1920, 1080};
    recipe.seconds = seconds;
    recipe.fps = 30;
    recipe.flashAt = -1;
    recipe.beepAt = -1;
    try {
        writeTestBundle(bundle, recipe);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "editor-memory: the recording couldn't be written: %s\n", error.what());
        return 1;
    }

    OrlentisApp app;
    app.start(CommandLine {}, QDir::currentPath());
    // The main window up, the tools' launch hooks run, the media libraries
    // opened in the background.
    settle(4000);
    const double before = residentMB();
    printLine({{"bench", "editor-memory"}, {"cycle", 0}, {"residentMB", before}});

    QList<double> after;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        EditorWindows::open(bundle);
        const bool loaded = spinUntil(
            [&] {
                EditorModel* model = loadedModel(bundle);
                return model && !model->thumbnails().isEmpty() && !model->waveform().empty();
            },
            60000);
        if (!loaded) {
            std::fprintf(stderr, "editor-memory: the editor did not load within a minute\n");
            return 1;
        }
        settle(500);
        QPointer<QWidget> window = EditorWindows::window(bundle);
        window->close();
        if (!spinUntil([&] { return window.isNull(); }, 10000)) {
            std::fprintf(stderr, "editor-memory: the editor window was not deleted after closing\n");
            return 1;
        }
        settle(2000);
        after << residentMB();
        printLine({{"bench", "editor-memory"}, {"cycle", cycle}, {"residentMB", after.last()}});
    }

    // Growth per cycle from the third on: the first openings load libraries,
    // fonts and caches once.
    const int first = std::min<int>(2, int(after.size()) - 1);
    const double growth = after.size() > 2 ? (after.last() - after[first]) / double(after.size() - 1 - first) : 0;
    printLine({{"bench", "editor-memory"}, {"cycles", cycles}, {"beforeMB", before}, {"afterMB", after.last()},
        {"growthPerCycleMB", growth}, {"ratioToBefore", after.last() / before}, {"loadAverage", loadAverage()}});
    return 0;
}

} // namespace orlentis::bench
