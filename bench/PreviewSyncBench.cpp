// orlentis-bench preview-sync [--seconds S] [--idle I]: how closely the
// editor's preview shows each picture when its sound is heard. A recording
// written by the recorder's own writers flashes white and beeps at the same
// instants, every second for S seconds (12 by default); the editor's player,
// made I seconds (3 by default) before Play as an editor is opened a while
// before, plays it into the editor's preview view, in a window of its own
// (on the display when there is one), through the sound server while a
// second reader records the default output's monitor. The process runs with
// the application's memory settings. Each beep is placed on the host clock
// where the monitor rendered its first sample (the earliest arrival of the
// reader's blocks, less the samples before: none of the server's latency
// reports count), each flash where the view painted its first white
// picture (and, beside it, where the player handed that picture over). Run
// against PulseAudio (PULSE_SERVER) and PipeWire's pulse server
// (ORLENTIS_PIPEWIRE_PULSE_SERVER) where each runs; one JSON line with, for
// each server, painted picture minus sound for every event, their mean, min
// and max, the largest step between neighbouring events, whether it meets
// the goal (every event within ±20 ms, the mean within ±10 ms), the hand-overs
// minus sound, and the processor time per picture shown. Skips without a
// sound server.
#include "Bench.h"
#include "MonitorReader.h"

#include "EditorKit/render/RenderScene.h"
#include "EditorUI/PreviewPlayer.h"
#include "OrlentisCore/ProcessMemory.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingBundle/OpenedRecording.h"
#include "views/PreviewOverlays.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orlentis::bench {

namespace {

PreviewPlayer::Item previewItem(const OpenedRecording& recording, double seconds)
{
    const EditModel edit(seconds, true, Background());
    auto scene = std::make_shared<const RenderScene>(recording, edit);
    const QSize size = EditTimeline::renderSize(edit.canvasSize(recording.manifest.source.pixelSize), 540);
    return std::make_shared<const EditTimeline>(EditTimeline::build(recording, edit, size, scene, std::nullopt));
}

// Whether a picture's centre is white.
bool isWhite(const QImage& frame)
{
    if (frame.isNull())
        return false;
    const QRgb pixel = frame.pixel(frame.width() / 2, frame.height() / 2);
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3 > 200;
}

// The editor's preview view, telling when each of its paints ended and
// whether it showed white.
class TimedPreview : public PlayerPreview {
public:
    TimedPreview(PreviewPlayer* player, std::function<void(double, bool)> painted)
        : PlayerPreview(player)
        , m_player(player)
        , m_painted(std::move(painted))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        PlayerPreview::paintEvent(event);
        m_painted(MonitorReader::hostNow(), isWhite(m_player->currentFrame()));
    }

private:
    PreviewPlayer* m_player;
    std::function<void(double, bool)> m_painted;
};

// Each flash minus the beep nearest it (within 0.3 s).
std::vector<double> minusNearest(const std::vector<double>& flashes, const std::vector<double>& beeps)
{
    std::vector<double> offsets;
    for (double flash : flashes) {
        std::optional<double> best;
        for (double beep : beeps)
            if (std::abs(flash - beep) < 0.3 && (!best || std::abs(flash - beep) < std::abs(*best)))
                best = flash - beep;
        if (best)
            offsets.push_back(*best);
    }
    return offsets;
}

// Plays the recording once through the server PULSE_SERVER names; painted
// picture minus sound for each event, or an error text.
QJsonObject playAgainstMonitor(const OpenedRecording& recording, double seconds, double idle)
{
    MonitorReader monitor;
    if (!monitor.isOpen())
        return {{QStringLiteral("error"), QStringLiteral("cannot read the output's monitor")}};
    std::unique_ptr<SoundOutput> sound = SoundOutput::system();
    if (!sound)
        return {{QStringLiteral("error"), QStringLiteral("no sound stream")}};
    PreviewPlayer player(std::move(sound));
    std::vector<double> flashes; // painted
    bool paintedWhite = false;
    TimedPreview view(&player, [&](double at, bool white) {
        if (white && !paintedWhite)
            flashes.push_back(at);
        paintedWhite = white;
    });
    view.resize(960, 540);
    view.show();
    player.replaceCurrentItem(previewItem(recording, seconds));
    if (!spinUntil([&] { return player.statistics().presented >= 1; }, 30000))
        return {{QStringLiteral("error"), QStringLiteral("no first picture")}};
    // The editor stays open a while before Play, as users do (and the
    // monitor's first second passes).
    spinUntil([] { return false; }, int(idle * 1000));

    std::vector<double> handedOver;
    bool white = false;
    const double started = MonitorReader::hostNow();
    QObject::connect(&player, &PreviewPlayer::frameChanged, [&] {
        const bool now = isWhite(player.currentFrame());
        if (now && !white)
            handedOver.push_back(MonitorReader::hostNow());
        white = now;
    });
    QString failure;
    QObject::connect(&player, &PreviewPlayer::failed, [&](const QString& message, const QString&) { failure = message; });
    const int64_t shownBefore = player.statistics().presented;
    const double processorBefore = cpuSeconds();
    // Played in an event loop that sleeps between events, as the
    // application's: a loop that spins would take a processor from the
    // player on a busy machine, and its time would count as the player's.
    QEventLoop loop;
    QObject::connect(&player, &PreviewPlayer::timeChanged, &loop, [&](double time) {
        if (time >= seconds - 0.3 || player.rate() == 0)
            loop.quit();
    });
    QTimer::singleShot(int(seconds * 1000) + 20000, &loop, &QEventLoop::quit);
    player.play();
    const bool soundClock = player.hasSoundClock();
    loop.exec();
    player.pause();
    const double processor = cpuSeconds() - processorBefore;
    const int64_t shown = player.statistics().presented - shownBefore;
    spinUntil([] { return false; }, 500); // the last beep reaches the monitor
    const std::vector<double> beeps = monitor.onsets();

    const std::vector<double> offsets = minusNearest(flashes, beeps);
    QJsonArray events, shownAt, handOvers;
    for (double offset : offsets)
        events.append(offset);
    for (double flash : flashes)
        shownAt.append(flash - started);
    for (double offset : minusNearest(handedOver, beeps))
        handOvers.append(offset);
    QJsonObject result {{QStringLiteral("sound_clock"), soundClock}, {QStringLiteral("flashes"), int(flashes.size())},
        {QStringLiteral("beeps"), int(beeps.size())}, {QStringLiteral("picture_minus_sound"), events},
        {QStringLiteral("handed_over_minus_sound"), handOvers}, {QStringLiteral("flash_times"), shownAt},
        {QStringLiteral("pictures_shown"), qint64(shown)}, {QStringLiteral("dropped"), qint64(player.statistics().dropped)},
        {QStringLiteral("cpu_ms_per_picture"), shown > 0 ? 1000 * processor / double(shown) : 0.0}};
    if (!failure.isEmpty())
        result.insert(QStringLiteral("error"), failure);
    if (offsets.empty())
        return result;
    double sum = 0, step = 0;
    for (size_t k = 0; k < offsets.size(); ++k) {
        sum += offsets[k];
        if (k > 0)
            step = std::max(step, std::abs(offsets[k] - offsets[k - 1]));
    }
    const double mean = sum / double(offsets.size());
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    result.insert(QStringLiteral("mean"), mean);
    result.insert(QStringLiteral("min"), *low);
    result.insert(QStringLiteral("max"), *high);
    result.insert(QStringLiteral("largest_step"), step);
    const int expected = int(std::ceil(seconds)) - 1;
    result.insert(QStringLiteral("meets_goal"),
        int(offsets.size()) >= expected - 1 && std::abs(mean) <= 0.010 && *low >= -0.020 && *high <= 0.020);
    return result;
}

} // namespace

int previewSync(const QStringList& args)
{
    // The memory settings the application runs with.
    ProcessMemory::configure();
    const int seconds = std::max(3, intOption(args, "seconds", 12));
    const int idle = std::max(1, intOption(args, "idle", 3));
    const QByteArray pulseAudio = qgetenv("PULSE_SERVER");
    const QByteArray pipeWire = qgetenv("ORLENTIS_PIPEWIRE_PULSE_SERVER");
    if (pulseAudio.isEmpty() && pipeWire.isEmpty()) {
        std::fprintf(stderr, "preview-sync: no sound server (PULSE_SERVER, ORLENTIS_PIPEWIRE_PULSE_SERVER); skipped\n");
        return 0;
    }
    QTemporaryDir folder;
    const QString bundle = QDir(folder.path()).filePath(QStringLiteral("Sync.orrec"));
    testing::RecordedBundle recipe;
    recipe.seconds = seconds;
    recipe.camera = false;
    recipe.micOffset = 0;
    recipe.toneLevel = 0; // silence between the beeps
    recipe.flashes.clear();
    for (int k = 1; k < seconds; ++k)
        recipe.flashes.push_back(k);
    recipe.beeps = recipe.flashes;
    const OpenedRecording recording {bundle, testing::writeRecordedBundle(bundle, recipe)};

    QJsonObject line {{QStringLiteral("bench"), QStringLiteral("preview-sync")}, {QStringLiteral("seconds"), seconds},
        {QStringLiteral("idle"), idle}};
    const std::pair<const char*, QByteArray> servers[] = {{"pulseaudio", pulseAudio}, {"pipewire", pipeWire}};
    for (const auto& [name, address] : servers) {
        if (address.isEmpty())
            continue;
        qputenv("PULSE_SERVER", address);
        line.insert(QString::fromLatin1(name), playAgainstMonitor(recording, seconds, idle));
    }
    qputenv("PULSE_SERVER", pulseAudio);
    line.insert(QStringLiteral("load"), loadAverage());
    printLine(line);
    return 0;
}

} // namespace orlentis::bench
