// queue --files N: fills an image page's queue with N files and empties it
// again through the page model, with the page shown offscreen, timing each
// until the page has laid itself out and painted. Both image pages: Convert
// appends, Optimize merges in name order.
#include "Bench.h"

#include "ImagesTool/ConvertImagesView.h"
#include "ImagesTool/OptimizeImagesView.h"
#include "OrlentisCore/JobEngine.h"

#include <QApplication>
#include <QElapsedTimer>

namespace orlentis::bench {

namespace {

// Runs `change`, then lets the page lay out and paint; returns the seconds.
template <typename Change>
double timed(QWidget& page, Change change)
{
    QElapsedTimer timer;
    timer.start();
    change();
    QApplication::processEvents();
    page.repaint();
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

template <typename View, typename Add>
void measurePage(const char* name, int count, Add add)
{
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder()));
    View view(engine, {});
    view.resize(720, 760);
    view.show();
    QApplication::processEvents();
    QStringList files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files.append(QStringLiteral("/photos/holiday %1/IMG_%2.png").arg(i % 37).arg(count - i, 6, 10, QLatin1Char('0')));
    const double addSeconds = timed(view, [&] { add(view.model(), files); });
    const qsizetype queued = view.model().files().size();
    const double clearSeconds = timed(view, [&] { view.model().clear(); });
    printLine({{"bench", "queue"}, {"page", name}, {"files", count}, {"queued", queued},
        {"add_s", addSeconds}, {"clear_s", clearSeconds}});
}

} // namespace

int queue(const QStringList& args)
{
    const int count = intOption(args, "files", 10000);
    measurePage<ConvertImagesView>("convert-images", count,
        [](ConvertImagesModel& model, const QStringList& files) { model.addFiles(files); });
    measurePage<OptimizeImagesView>("optimize-images", count,
        [](OptimizeImagesModel& model, const QStringList& files) { model.dropMerge(files); });
    return 0;
}

} // namespace orlentis::bench
