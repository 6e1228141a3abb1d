// transcript.json and the captions made from it: whatever decodes writes
// back to the same transcript; its cues on an edited timeline are sorted,
// apart and inside the output; the SRT and WebVTT texts hold one timing line
// per cue and nothing a player would read as another; and the caption
// bubbles drawn for its lines stay inside the frame.
#include "EditorKit/EditModel.h"
#include "EditorKit/Subtitles.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/render/RenderScene.h"
#include "FuzzRecording.h"
#include "FuzzSupport.h"
#include "RecordingBundle/JsonCoding.h"

#include <QRegularExpression>

using namespace orlentis;

namespace {

// A cut, a stretch at double speed and one at half speed.
EditModel edit()
{
    EditModel edit(30, true, Background::none());
    edit.segments = {SourceRange(0, 5, 1), SourceRange(7, 20, 2), SourceRange(20, 30, 0.5)};
    return edit;
}

void checkText(const QList<Subtitles::Cue>& cues, Subtitles::Format format)
{
    static const QRegularExpression timing(QStringLiteral("^\\d{2,}:\\d{2}:\\d{2}[,.]\\d{3} --> \\d{2,}:\\d{2}:\\d{2}[,.]\\d{3}$"));
    const QString text = Subtitles::text(cues, format);
    fuzzing::require(!text.contains(QLatin1Char('\r')), "line feeds only");
    qsizetype timings = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("-->")))
            continue;
        fuzzing::require(timing.match(line).hasMatch(), "an arrow only on a timing line");
        ++timings;
    }
    fuzzing::require(timings == cues.size(), "one timing line per cue");
    if (format == Subtitles::Format::vtt)
        fuzzing::require(!text.contains(QLatin1Char('<')), "no markup in a WebVTT text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const EditModel edited = edit();
    static const RecordingManifest recording = fuzzing::recording(QSizeF(96, 54), 1);

    Transcript transcript;
    try {
        transcript = Transcript::fromJson(json::parseObject(fuzzing::bytes(data, size)));
    } catch (const DecodingError&) {
        return 0;
    }
    try {
        const Transcript again = Transcript::fromJson(json::parseObject(json::encode(transcript.toJson())));
        fuzzing::require(again == transcript, "a decoded transcript reads back the same");
    } catch (const EncodingError&) {
    }

    const QList<Transcript::Line> lines = transcript.lines();
    fuzzing::require(lines.size() <= transcript.words.size(), "no more lines than words");
    const QList<Subtitles::Cue> cues = Subtitles::cues(transcript, edited);
    const double total = edited.outputDuration();
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const Subtitles::Cue& cue = cues.at(i);
        fuzzing::require(cue.start >= 0 && cue.start < cue.end && cue.end <= total + 1e-9, "a cue inside the output");
        if (i + 1 < cues.size())
            fuzzing::require(cue.end <= cues.at(i + 1).start, "cues sorted and apart");
    }
    for (const Subtitles::Format format : allSubtitleFormats())
        checkText(cues, format);

    // The burned-in captions of the first lines.
    const RenderScene scene({QStringLiteral("/nonexistent.orrec"), recording}, edited, SceneResources(), transcript);
    render::Canvas screen(96, 54);
    screen.fill(0xff808080);
    render::Canvas out(96, 54);
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 3); ++i)
        scene.render(screen.view(), {}, (lines.at(i).start + lines.at(i).end) / 2, out);
    return 0;
}
