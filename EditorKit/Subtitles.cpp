// Caption cues of the words an edit keeps, and their SRT and WebVTT texts
// (see Subtitles.h).
#include "EditorKit/Subtitles.h"

#include "OrlentisCore/RawValues.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

using Format = Subtitles::Format;

constexpr auto formats = rawValues<Format>(std::pair {Format::srt, "srt"}, std::pair {Format::vtt, "vtt"});

// A cue's text must not end the cue early or read as markup: blank lines
// would end the block, "-->" reads as a timing line, and WebVTT treats "&",
// "<" and ">" as markup.
QString safeCueText(const QString& text, Format format)
{
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Repeated, since "--->" becomes "-->" after one replacement.
    while (normalized.contains(QLatin1String("-->")))
        normalized.replace(QLatin1String("-->"), QLatin1String("->"));
    if (format == Format::vtt) {
        normalized.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    }
    QStringList lines = normalized.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    return lines.join(QLatin1Char('\n'));
}

// Whether the edit keeps a word: at least half of it plays (a word without
// length: its start plays). A word the cut only grazes stays; one it takes
// most of goes with the rest of the cut.
bool keeps(const EditModel& edit, const Transcript::Word& word)
{
    if (!(word.end > word.start))
        return edit.outputTime(word.start).has_value();
    double kept = 0;
    for (const SourceRange& segment : edit.segments)
        kept += std::max(0.0, std::min(word.end, segment.end) - std::max(word.start, segment.start));
    return kept >= (word.end - word.start) / 2;
}

} // namespace

QList<std::optional<Transcript::Line>> Subtitles::keptLines(const Transcript& transcript, const EditModel& edit)
{
    // The words stay in the lines they were spoken in: a line that loses a
    // word to a cut does not take in words of the next one.
    const QList<QList<Transcript::Word>> groups = transcript.lineWords();
    QList<QList<Transcript::Word>> kept;
    QList<qsizetype> places;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        QList<Transcript::Word> words;
        for (const Transcript::Word& word : groups[i])
            if (keeps(edit, word))
                words.append(word);
        if (!words.isEmpty()) {
            kept.append(words);
            places.append(i);
        }
    }
    const QList<Transcript::Line> shown = Transcript::linesOf(kept);
    QList<std::optional<Transcript::Line>> result(groups.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        result[places[i]] = shown[i];
    return result;
}

QList<Transcript::Line> Subtitles::lines(const Transcript& transcript, const EditModel& edit)
{
    QList<Transcript::Line> result;
    for (const std::optional<Transcript::Line>& line : keptLines(transcript, edit))
        if (line)
            result.append(*line);
    return result;
}

QList<Subtitles::Cue> Subtitles::cues(const Transcript& transcript, const EditModel& edit)
{
    QList<Cue> result;
    for (const Transcript::Line& line : lines(transcript, edit)) {
        const QList<ClosedRange> ranges = edit.outputRanges(SourceRange(line.start, line.end, 1));
        if (ranges.isEmpty())
            continue;
        const Cue cue {ranges.first().lower, ranges.last().upper, line.text};
        if (cue.end - cue.start > minimumCue)
            result.append(cue);
    }
    std::stable_sort(result.begin(), result.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    for (qsizetype i = 0; i + 1 < result.size(); ++i) {
        if (result[i].end > result[i + 1].start)
            result[i].end = result[i + 1].start;
    }
    result.removeIf([](const Cue& cue) { return !(cue.start < cue.end); });
    return result;
}

QString Subtitles::timestamp(double seconds, Format format)
{
    // Whole milliseconds, halves away from zero.
    const long long ms = std::llround((seconds > 0 ? seconds : 0.0) * 1000);
    const long long hours = ms / 3600000;
    const long long minutes = ms / 60000 - hours * 60;
    const long long secs = ms / 1000 - (ms / 60000) * 60;
    const long long millis = ms % 1000;
    return QString::asprintf("%02lld:%02lld:%02lld%c%03lld", hours, minutes, secs, format == Format::srt ? ',' : '.',
        millis);
}

QString Subtitles::text(const QList<Cue>& cues, Format format)
{
    QStringList blocks;
    blocks.reserve(cues.size());
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const Cue& cue = cues[i];
        QString block;
        if (format == Format::srt)
            block += QString::number(i + 1) + QLatin1Char('\n');
        block += timestamp(cue.start, format) + QLatin1String(" --> ") + timestamp(cue.end, format) + QLatin1Char('\n');
        block += safeCueText(cue.text, format) + QLatin1Char('\n');
        blocks.append(block);
    }
    const QString body = blocks.join(QLatin1Char('\n'));
    return format == Format::vtt ? QStringLiteral("WEBVTT\n\n") + body : body;
}

size_t qHash(const Subtitles::Cue& c, size_t seed) { return qHashMulti(seed, c.start, c.end, c.text); }

QList<Subtitles::Format> allSubtitleFormats() { return formats.allCases(); }
QString rawValue(Subtitles::Format format) { return formats.raw(format); }

QString title(Subtitles::Format format)
{
    return format == Subtitles::Format::srt ? QStringLiteral("SRT") : QStringLiteral("WebVTT");
}

} // namespace orlentis
