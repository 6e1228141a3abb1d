// windows --windows N --rounds R: the work behind one window-manager hot key.
// With --latency: the time from a shortcut to the window's move instead (see
// WindowsToolBench.cpp).
// Layout of every action for N windows on two screens, the stored shortcut
// settings decoded and encoded R times, and, when $DISPLAY has an EWMH window
// manager, R rounds of the X queries each action makes (active process,
// screens and work area).
#include "Bench.h"

#include "WindowsOps/ShortcutSettings.h"
#include "WindowsOps/WindowLayout.h"
#include "WindowsOps/X11WindowAccess.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

namespace orlentis::bench {

int windows(const QStringList& args)
{
    if (args.contains(QStringLiteral("--latency"))) {
#ifdef ORLENTIS_BENCH_WindowsTool
        return windowsLatency(args);
#else
        std::fprintf(stderr, "windows --latency needs the WindowsTool module\n");
        return 2;
#endif
    }
    const int count = intOption(args, "windows", 100000);
    const int rounds = intOption(args, "rounds", 2000);

    const std::vector<WindowRect> screens {{0, 0, 1920, 1050}, {1920, 0, 2560, 1410}};
    QRandomGenerator random(42);
    std::vector<WindowRect> frames(size_t(std::max(count, 0)));
    for (WindowRect& f : frames)
        f = {random.bounded(4000.0) - 200, random.bounded(1300.0), 200 + random.bounded(1500.0),
            150 + random.bounded(900.0)};
    QElapsedTimer timer;
    timer.start();
    size_t placed = 0;
    for (const WindowRect& f : frames) {
        for (WindowAction action : WindowActions::allCases())
            placed += WindowLayout::target(action, f, screens).has_value();
    }
    const double layoutSeconds = timer.nsecsElapsed() / 1e9;
    const double layoutCalls = double(frames.size()) * WindowActions::allCases().size();

    ShortcutSettings settings;
    for (WindowAction action : WindowActions::allCases())
        settings.set(KeyCombo {uint32_t(WindowActions::allCases().size()) + uint32_t(action), 0x1900}, action);
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        settings = *ShortcutSettings::fromJson(settings.toJson());
    const double settingsSeconds = timer.nsecsElapsed() / 1e9;

    QJsonObject figures {{"bench", "windows"},
        {"layoutCalls", layoutCalls},
        {"nanosecondsPerLayout", layoutCalls > 0 ? layoutSeconds * 1e9 / layoutCalls : 0.0},
        {"framesPlaced", double(placed)},
        {"microsecondsPerSettingsRoundTrip", rounds > 0 ? settingsSeconds * 1e6 / rounds : 0.0}};
    if (auto x11 = X11WindowAccess::connect()) {
        timer.restart();
        size_t screenCount = 0;
        for (int i = 0; i < rounds; ++i) {
            x11->frontmostProcess();
            screenCount = x11->visibleFrames().size();
        }
        figures.insert("x11Screens", double(screenCount));
        figures.insert("microsecondsPerX11Queries", rounds > 0 ? timer.nsecsElapsed() / 1e3 / rounds : 0.0);
    }
    printLine(figures);
    return 0;
}

} // namespace orlentis::bench
