// editor --frames N --segments S --zooms Z --words W: the per-frame zoom
// curve and caption lookup of a long edit, mapping output times to source
// times, edit.json coding, and subtitles of a long transcript.
#include "bench/Bench.h"

#include "EditorKit/EditModel.h"
#include "EditorKit/Subtitles.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/timeline/Waveform.h"
#include "MediaKit/MovieWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace orlentis::bench {
namespace {

// An hour-scale edit: S segments with cuts between them, Z zooms spread over
// the recording, a transcript of W words.
struct Fixture {
    EditModel edit;
    Transcript transcript;
};

Fixture makeFixture(int segments, int zooms, int words)
{
    const double duration = 3600;
    Fixture fixture {EditModel(duration, true, Background::presets().first().second), {"en-US", {}}};
    fixture.edit.segments.clear();
    const double piece = duration / std::max(segments, 1);
    for (int i = 0; i < segments; ++i)
        fixture.edit.segments.append(SourceRange(i * piece, i * piece + piece * 0.9, i % 3 == 0 ? 1.5 : 1));
    const double gap = duration / std::max(zooms, 1);
    for (int i = 0; i < zooms; ++i)
        fixture.edit.addZoom(i * gap, std::min(ZoomSegment::defaultLength, gap), ZoomSegment::defaultScale);
    for (int i = 0; i < words; ++i) {
        const double start = i * (duration / std::max(words, 1));
        fixture.transcript.words.append({i % 9 == 8 ? QStringLiteral("end.") : QStringLiteral("word"), start, start + 0.25});
    }
    return fixture;
}

double seconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

// Seconds the ffmpeg command line takes for `arguments`, or −1 when it fails.
double timePeer(const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-v", "error", "-y"} + arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return seconds(timer);
}

// A sound-only track: speech-like bursts over a quiet tone, `minutes` long.
void writeSoundTrack(const QString& path, int minutes, double pitch)
{
    media::MovieWriter writer(path);
    writer.addAudio({});
    writer.start();
    constexpr int rate = 48000;
    std::vector<float> block(size_t(rate) * 2);
    for (int second = 0; second < minutes * 60; ++second) {
        const double level = second % 7 < 3 ? 0.6 : 0.05;
        for (int i = 0; i < rate; ++i) {
            const float v = float(level * std::sin(2 * M_PI * pitch * (second + double(i) / rate)));
            block[size_t(i) * 2] = block[size_t(i) * 2 + 1] = v;
        }
        writer.appendAudio(block.data(), rate, second);
    }
    writer.finish();
}

} // namespace

// waveform --minutes M [--peer]: peaks (20 per second) of an M-minute
// recording with system sound and microphone; the peer decodes both files to
// 8 kHz mono with the ffmpeg command line.
int waveform(const QStringList& args)
{
    const int minutes = intOption(args, "minutes", 60);
    QTemporaryDir dir;
    const QString bundle = dir.path();
    writeSoundTrack(QDir(bundle).filePath("system.mov"), minutes, 440);
    writeSoundTrack(QDir(bundle).filePath("mic.mov"), minutes, 220);
    RecordingManifest manifest;
    manifest.tracks.insert("screen", {"screen.mov", 100.0, {}, {}, {}});
    manifest.tracks.insert("system", {"system.mov", 100.0, {}, {}, {}});
    manifest.tracks.insert("mic", {"mic.mov", 100.5, {}, {}, {}});

    QElapsedTimer timer;
    timer.start();
    const std::vector<float> peaks = Waveform::peaks(bundle, manifest, minutes * 60.0, 0.05);
    const double ours = seconds(timer);
    QJsonObject line {{"bench", "waveform"}, {"minutes", minutes}, {"buckets", qint64(peaks.size())},
        {"seconds", ours}};
    if (args.contains("--peer")) {
        double peer = 0;
        for (const char* file : {"system.mov", "mic.mov"})
            peer += timePeer({"-i", QDir(bundle).filePath(file), "-ac", "1", "-ar", "8000", "-f", "null", "-"});
        line.insert("peer_seconds", peer);
        line.insert("ratio", peer > 0 ? ours / peer : 0.0);
    }
    printLine(line);
    return peaks.empty() ? 1 : 0;
}

int editor(const QStringList& args)
{
    const int frames = intOption(args, "frames", 216000); // one hour at 60 fps
    const int segments = intOption(args, "segments", 200);
    const int zooms = intOption(args, "zooms", 300);
    const int words = intOption(args, "words", 20000);
    const Fixture fixture = makeFixture(segments, zooms, words);
    const double outputDuration = fixture.edit.outputDuration();

    // What the compositor does for every frame: output → source time, the
    // zoom state there and the caption line shown.
    const QList<Transcript::Line> lines = fixture.transcript.lines();
    QElapsedTimer timer;
    timer.start();
    double checksum = 0;
    const ZoomCurve::PointerFunction pointer = [](double t) { return NormalizedPoint {0.5 + 0.4 * std::sin(t), 0.5}; };
    for (int frame = 0; frame < frames; ++frame) {
        const double source = fixture.edit.sourceTime(outputDuration * frame / frames);
        checksum += ZoomCurve::state(source, fixture.edit.zooms, pointer).scale;
        if (Transcript::line(source, lines))
            checksum += 1;
    }
    const double perFrame = seconds(timer);

    timer.restart();
    const QByteArray encoded = fixture.edit.encode();
    const EditModel decoded = EditModel::decode(encoded);
    const double coding = seconds(timer);

    timer.restart();
    const QString srt = Subtitles::text(Subtitles::cues(fixture.transcript, fixture.edit), Subtitles::Format::srt);
    const double subtitles = seconds(timer);

    printLine({{"bench", "editor"}, {"frames", frames}, {"segments", segments}, {"zooms", zooms}, {"words", words},
        {"microsecondsPerFrame", frames > 0 ? perFrame * 1e6 / frames : 0.0},
        {"editJSONBytes", encoded.size()}, {"editJSONRoundTripMilliseconds", coding * 1e3},
        {"subtitlesMilliseconds", subtitles * 1e3}, {"srtBytes", srt.toUtf8().size()}, {"checksum", checksum}});
    return decoded == fixture.edit ? 0 : 1;
}

} // namespace orlentis::bench
