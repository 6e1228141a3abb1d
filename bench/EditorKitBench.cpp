// editor --frames N --segments S --zooms Z --words W: the per-frame zoom
// curve and caption lookup of a long edit, mapping output times to source
// times, edit.json coding, and subtitles of a long transcript.
#include "bench/Bench.h"

#include "EditorKit/EditModel.h"
#include "EditorKit/Subtitles.h"
#include "EditorKit/Transcript.h"

#include <QElapsedTimer>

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

} // namespace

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
