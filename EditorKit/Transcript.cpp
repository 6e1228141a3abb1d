/*
 * Stores a recording's transcript as JSON in its bundle and cuts the words into timed caption
 * lines. Words are first grouped by sentence ends, pauses and length; each group then becomes one
 * text with a start and an end, and the ends are stretched so that captions linger. Looking up the
 * line for a time is a binary search, so it needs lines in ascending start order, which follows
 * from words stored in that order.
 */
#include "EditorKit/Transcript.h"

#include "RecordingBundle/BundleFile.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/JsonCoding.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace orlentis {
namespace {

// The group must not be empty, because first() and last() are read unconditionally; linesOf()
// skips empty groups before calling this.
Transcript::Line closeLine(const QList<Transcript::Word>& words)
{
    QStringList texts;
    texts.reserve(words.size());
    for (const Transcript::Word& word : words)
        texts.append(word.text);
    return {texts.join(QLatin1Char(' ')), words.first().start, words.last().end};
}

// Looks at the final character only, so a word whose full stop is followed by a closing quote does
// not end a sentence.
bool endsSentence(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar last = text.back();
    return last == QLatin1Char('.') || last == QLatin1Char('?') || last == QLatin1Char('!');
}

} // namespace

const QString Transcript::file = QStringLiteral("transcript.json");

// A missing file and a damaged one both give no transcript, so callers cannot tell them apart.
// Other exceptions pass through.
std::optional<Transcript> Transcript::load(const QString& bundle)
{
    try {
        return fromJson(json::parseObject(json::readFile(BundlePath::of(bundle, file))));
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const FileError&) {
        return std::nullopt; // missing, unreadable or not a regular file
    }
}

// Nothing is caught here, unlike in load(): a failed write reaches the caller.
void Transcript::save(const QString& bundle) const
{
    BundleFile::write(BundlePath::of(bundle, file), json::encode(toJson()));
}

QJsonObject Transcript::toJson() const
{
    QJsonArray array;
    for (const Word& word : words)
        array.append(QJsonObject {{"text", word.text}, {"start", word.start}, {"end", word.end}});
    return {{"locale", locale}, {"words", array}};
}

Transcript Transcript::fromJson(const QJsonObject& object)
{
    Transcript transcript;
    transcript.locale = json::string(object, "locale");
    for (const QJsonObject& word : json::objects(json::array(object, "words"), "words"))
        transcript.words.append({json::string(word, "text"), json::number(word, "start"), json::number(word, "end")});
    return transcript;
}

QString Transcript::text() const
{
    QStringList texts;
    texts.reserve(words.size());
    for (const Word& word : words)
        texts.append(word.text);
    return texts.join(QLatin1Char(' '));
}

QList<Transcript::Line> Transcript::lines() const
{
    return linesOf(lineWords());
}

QList<QList<Transcript::Word>> Transcript::lineWords() const
{
    QList<QList<Word>> result;
    QList<Word> current;
    for (const Word& word : words) {
        if (!current.isEmpty()) {
            const Word& last = current.last();
            // Tested before the word is added, so a full group closes first and the span includes
            // the new word's end. A pause or span exactly at its maximum still fits. A single word
            // longer than maximumSpan gets a line of its own.
            const bool close = endsSentence(last.text) || word.start - last.end > maximumPause
                || current.size() > maximumWords - 1 || word.end - current.first().start > maximumSpan;
            if (close) {
                result.append(current);
                current.clear();
            }
        }
        current.append(word);
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QList<Transcript::Line> Transcript::linesOf(const QList<QList<Word>>& groups)
{
    QList<Line> result;
    for (const QList<Word>& group : groups) {
        if (!group.isEmpty())
            result.append(closeLine(group));
    }
    for (qsizetype i = 0; i < result.size(); ++i) {
        // The hold stops where the next line starts, so two lines never show together: one ending
        // at 2.0 before a line starting at 2.1 ends at 2.1 at the latest. The last line has no
        // such limit.
        const double next = i + 1 < result.size() ? result[i + 1].start : std::numeric_limits<double>::infinity();
        result[i].end = std::min(result[i].end + linger, next);
    }
    return result;
}

std::optional<Transcript::Line> Transcript::line(double at, const QList<Line>& lines)
{
    // Finds the first line starting later than the time; the one before it is the last that has
    // begun. A line shows at its exact start but no longer at its exact end.
    const auto after = std::upper_bound(lines.begin(), lines.end(), at,
        [](double time, const Line& line) { return time < line.start; });
    if (after == lines.begin())
        return std::nullopt;
    const Line& candidate = *(after - 1);
    if (at < candidate.end)
        return candidate;
    return std::nullopt;
}

size_t qHash(const Transcript::Word& w, size_t seed) { return qHashMulti(seed, w.text, w.start, w.end); }
size_t qHash(const Transcript::Line& l, size_t seed) { return qHashMulti(seed, l.text, l.start, l.end); }

size_t qHash(const Transcript& t, size_t seed)
{
    return qHashMulti(seed, t.locale, qHashRange(t.words.begin(), t.words.end()));
}

} // namespace orlentis
