// Benchmarks of the editor: its player (exact seeks, playback against the
// clock), a commit until the preview plays again, and the film strip.
#include "Bench.h"

#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/testing/TestScene.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/FilmStrip.h"
#include "EditorUI/PreviewPlayer.h"
#include "EditorUI/testing/StillScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace orlentis::bench {
namespace {

// A bundle with every layer (pointer, clicks, camera, sound) of `seconds` at `fps`.
OpenedRecording makeBundle(const QString& folder, const QString& name, int seconds, int fps, bool everyLayer)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(path);
    if (everyLayer)
        render::TestScene::writeBundle(path, QSize(1920, 1080), seconds);
    TestBundle recipe;
    recipe.screenSize = {1920, 1080};
    recipe.seconds = seconds;
    recipe.fps = fps;
    recipe.camera = everyLayer;
    recipe.flashAt = -1;
    return {path, writeTestBundle(path, recipe)};
}

PreviewPlayer::Item buildItem(const OpenedRecording& bundle, const EditModel& edit, std::optional<double> shortSide)
{
    auto scene = std::make_shared<const RenderScene>(bundle, edit);
    const QSize size = EditTimeline::renderSize(edit.canvasSize(bundle.manifest.source.pixelSize), shortSide);
    return std::make_shared<const EditTimeline>(
        EditTimeline::build(bundle, edit, size, scene, std::nullopt));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// player [--seconds S] [--long-minutes M] [--long-fps F] [--peer]: exact-seek
// latency over 50 random seeks on a 1080p30 recording with every layer (and
// the peer's single-frame seek for the same times), pictures shown against
// due over 10 s of playback of a 1080p60 recording at the preview size
// (960 × 540), the time from a commit to a playable item, and the film strip
// of a long 1080p recording (an hour unless told).
int player(const QStringList& args)
{
    const int length = intOption(args, "seconds", 30);
    const int longMinutes = intOption(args, "long-minutes", 60);
    const int longFPS = intOption(args, "long-fps", 5);
    QTemporaryDir dir;

    // --- Exact seeks, 1080p30 ---------------------------------------------
    {
        const OpenedRecording bundle = makeBundle(dir.path(), "Seek.orrec", length, 30, true);
        const EditModel edit = render::TestScene::editWithEveryLayer(length);
        PreviewPlayer player(nullptr);
        player.replaceCurrentItem(buildItem(bundle, edit, EditorModel::previewShortSide));
        spinUntil([&] { return player.statistics().presented >= 1; }, 10000);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> at(0, edit.outputDuration() - 0.1);
        std::vector<double> latencies;
        std::vector<double> times;
        for (int i = 0; i < 50; ++i) {
            const double t = at(random);
            times.push_back(t);
            QElapsedTimer timer;
            timer.start();
            player.seek(t);
            spinUntil([&] { return player.currentFrameTime() == t; }, 10000);
            latencies.push_back(seconds(timer) * 1000);
        }
        QJsonObject line {{"bench", "player-seek"}, {"resolution", "1080p30"}, {"seeks", 50},
            {"median_ms", median(latencies)}, {"worst_ms", *std::max_element(latencies.begin(), latencies.end())}};
        if (args.contains("--peer")) {
            const QString screen = *bundle.manifest.trackPath(bundle.bundle, "screen");
            std::vector<double> peer;
            for (double t : times)
                peer.push_back(1000
                    * timePeer({"-ss", QString::number(edit.sourceTime(t)), "-i", screen, "-frames:v", "1", "-f", "null", "-"}));
            line.insert("peer_median_ms", median(peer));
            line.insert("peer_worst_ms", *std::max_element(peer.begin(), peer.end()));
            line.insert("ratio", median(peer) > 0 ? median(latencies) / median(peer) : 0.0);
        }
        printLine(line);
    }

    // --- Playback, 1080p60 at the preview size ------------------------------
    {
        const int seconds60 = std::max(12, std::min(length, 20));
        const OpenedRecording bundle = makeBundle(dir.path(), "Play.orrec", seconds60, 60, true);
        const EditModel edit = render::TestScene::editWithEveryLayer(seconds60);
        PreviewPlayer player(nullptr);
        player.replaceCurrentItem(buildItem(bundle, edit, 540));
        spinUntil([&] { return player.statistics().presented >= 1; }, 10000);
        const auto before = player.statistics();
        player.play();
        QElapsedTimer timer;
        timer.start();
        spinUntil([&] { return player.currentTime() >= 10; }, 30000);
        player.pause();
        const auto after = player.statistics();
        printLine({{"bench", "player-play"}, {"resolution", "1080p60"}, {"preview", "960x540"},
            {"seconds", seconds(timer)}, {"due", 600}, {"shown", qint64(after.presented - before.presented)},
            {"dropped", qint64(after.dropped - before.dropped)}});
    }

    // --- Commit to playable item, and the film strip, on a long recording ---
    {
        QElapsedTimer making;
        making.start();
        const OpenedRecording bundle = makeBundle(dir.path(), "Long.orrec", longMinutes * 60, longFPS, false);
        const double makingSeconds = seconds(making);
        EditorServices services = EditorServices::standard();
        services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
        services.settings = std::make_shared<QSettings>(QDir(dir.path()).filePath("bench.ini"), QSettings::IniFormat);
        QUndoStack stack;
        EditorModel model(bundle, EditModel(longMinutes * 60, true, Background()),
            std::make_shared<const SceneResources>(bundle), &stack, services);
        bool installed = false;
        QObject::connect(model.player(), &PreviewPlayer::currentItemChanged, [&] { installed = true; });
        model.rebuild();
        spinUntil([&] { return installed; }, 60000);
        std::vector<double> commits;
        for (int i = 0; i < 5; ++i) {
            installed = false;
            EditModel edit = model.edit();
            edit.split(edit.outputDuration() * (i + 1) / 7);
            QElapsedTimer timer;
            timer.start();
            model.commands().commit(edit, "Split");
            spinUntil([&] { return installed; }, 60000);
            commits.push_back(seconds(timer) * 1000);
        }
        QElapsedTimer strip;
        strip.start();
        const QList<EditorThumbnail> pictures
            = FilmStrip::pictures(bundle, EditorModel::filmStripTimes(longMinutes * 60));
        printLine({{"bench", "player-long"}, {"minutes", longMinutes}, {"fps", longFPS},
            {"making_seconds", makingSeconds}, {"commit_to_item_median_ms", median(commits)},
            {"film_strip_seconds", seconds(strip)}, {"film_strip_pictures", pictures.size()}});
    }
    return 0;
}

// filmstrip [--bundle DIR.orrec] [--times T1,T2,…]: the editor's film-strip
// pictures of a recording for those source times, made by the very service
// the editor asks for them, and each picture's mean colour, so that a
// recording's strip can be checked without a window. A time the editor would
// get no picture for is left out, as the strip leaves it out. Without a
// bundle: one written by the recorder's own writers of a dark screen that
// turns white from 1.02 s to 2.02 s and is still in between, at 0, 0.5, …, 2.5 s.
int filmstrip(const QStringList& args)
{
    QString bundle = option(args, "bundle");
    QTemporaryDir dir;
    if (bundle.isEmpty()) {
        bundle = QDir(dir.path()).filePath("Still.orrec");
        testing::RecordedBundle recipe = testing::stillScreenRecording({640, 360});
        recipe.plainScreen = 40;
        testing::writeRecordedBundle(bundle, recipe);
    }
    const QStringList texts
        = option(args, "times", QStringLiteral("0,0.5,1,1.5,2,2.5")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<double> times;
    for (const QString& text : texts) {
        bool ok = false;
        const double time = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(time)) {
            std::fprintf(stderr, "orlentis-bench filmstrip: '%s' is not a time in seconds\n", qPrintable(text));
            return 2;
        }
        times << time;
    }
    if (times.isEmpty()) {
        std::fprintf(stderr, "orlentis-bench filmstrip: --times needs at least one time\n");
        return 2;
    }
    OpenedRecording recording;
    try {
        recording = OpenedRecording::read(bundle);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orlentis-bench filmstrip: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    QJsonArray pictures;
    for (const EditorThumbnail& thumbnail : EditorServices::standard().thumbnails(recording, times)) {
        const QImage image = thumbnail.image.convertToFormat(QImage::Format_RGB32);
        double sums[3] = {0, 0, 0};
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                sums[0] += qRed(row[x]);
                sums[1] += qGreen(row[x]);
                sums[2] += qBlue(row[x]);
            }
        }
        const double count = std::max<qint64>(1, qint64(image.width()) * image.height());
        pictures.append(QJsonObject {{"time", thumbnail.time},
            {"rgb", QJsonArray {qlonglong(std::lround(sums[0] / count)), qlonglong(std::lround(sums[1] / count)), qlonglong(std::lround(sums[2] / count))}}});
    }
    printLine({{"bench", "filmstrip"}, {"pictures", pictures}});
    return 0;
}

} // namespace orlentis::bench
