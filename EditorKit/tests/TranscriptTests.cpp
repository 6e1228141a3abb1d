// Grouping words into caption lines, finding the line at a time, and the
// transcript file.
#include "EditorKit/Transcript.h"
#include "EditorKit/testing/Printing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

using Word = Transcript::Word;
using Line = Transcript::Line;

// Times are in seconds. The words go into a fresh transcript on each call, so no case sees words
// left by another.
QList<Line> linesOf(QList<Word> words)
{
    Transcript transcript;
    transcript.locale = "en-US";
    transcript.words = std::move(words);
    return transcript.lines();
}

// Word i ends at (i + 1) * length, the same product that gives the next word its start, so there
// is no pause at all between words and none can split a line.
QList<Word> backToBack(int count, double length)
{
    QList<Word> words;
    for (int i = 0; i < count; ++i)
        words.append({QStringLiteral("w%1").arg(i), i * length, (i + 1) * length});
    return words;
}

TEST(TranscriptTest, LineGrouping)
{
    struct Case {
        const char* name;
        QList<Word> words;
        QList<Line> expected;
    };
    // A line's end is its last word's end plus 0.4 s, cut back if the next line starts sooner:
    // "Hello." would end at 0.9 but stops at 0.6, where "world" starts. The span runs from the
    // first word's start to the last word's end, so "d" ending at 3.5 still fits and at 3.51 opens
    // a new line. Each limit is tested alone: the eight short words reach 2.1 s at the seventh,
    // well under 3.5 s. Only a word's last character can close a line, hence the quoted "Hi." does
    // not. The empty word still takes its joining space, giving " b".
    const Case cases[] = {
        {"full stop closes, end cut at the next start",
            {{"Hello.", 0, 0.5}, {"world", 0.6, 1.0}},
            {{"Hello.", 0, 0.6}, {"world", 0.6, 1.4}}},
        {"seven words at most", backToBack(8, 0.3),
            {{"w0 w1 w2 w3 w4 w5 w6", 0, 2.1}, {"w7", 2.1, 2.4 + 0.4}}},
        {"a pause of exactly 0.8 s stays", {{"a", 0, 0.2}, {"b", 1.0, 1.2}}, {{"a b", 0, 1.6}}},
        {"a longer pause splits", {{"a", 0, 0.2}, {"b", 1.01, 1.2}}, {{"a", 0, 0.6}, {"b", 1.01, 1.6}}},
        {"a span of 3.5 s stays", {{"a", 0, 0.5}, {"b", 1, 1.5}, {"c", 2, 2.5}, {"d", 3, 3.5}},
            {{"a b c d", 0, 3.9}}},
        {"a longer span splits", {{"a", 0, 0.5}, {"b", 1, 1.5}, {"c", 2, 2.5}, {"d", 3, 3.51}},
            {{"a b c", 0, 2.9}, {"d", 3, 3.91}}},
        {"question then exclamation", {{"Really?!", 0, 0.5}, {"yes", 0.6, 0.9}},
            {{"Really?!", 0, 0.6}, {"yes", 0.6, 1.3}}},
        {"closing quote, bracket, ellipsis do not close",
            {{"\u201CHi.\u201D", 0, 0.2}, {"(so)", 0.3, 0.4}, {"well\u2026", 0.5, 0.6}, {"ok", 0.7, 0.8}},
            {{"\u201CHi.\u201D (so) well\u2026 ok", 0, 1.2}}},
        {"an empty word never closes", {{"", 0, 0.2}, {"b", 0.3, 0.5}}, {{" b", 0, 0.9}}},
        {"no words", {}, {}},
    };
    for (const Case& c : cases) {
        const QList<Line> lines = linesOf(c.words);
        // A wrong count ends the test here, since the loop below indexes both lists by the same i.
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.expected[i].text) << c.name;
            EXPECT_DOUBLE_EQ(lines[i].start, c.expected[i].start) << c.name;
            EXPECT_DOUBLE_EQ(lines[i].end, c.expected[i].end) << c.name;
        }
    }
}

TEST(TranscriptTest, LineAtTime)
{
    // A line holds its start but not its end. Time 4 is both the end of "b" and the start of "c"
    // and so finds "c", while 2 falls in the gap after "a".
    const QList<Line> lines = {{"a", 1, 2}, {"b", 3, 4}, {"c", 4, 5}};
    const std::pair<double, const char*> cases[] = {
        {0.5, nullptr},
        {1, "a"},
        {1.99, "a"},
        {2, nullptr},
        {2.5, nullptr},
        {3, "b"},
        {4, "c"},
        {5, nullptr},
    };
    for (const auto& [time, expected] : cases) {
        const auto line = Transcript::line(time, lines);
        ASSERT_EQ(line.has_value(), expected != nullptr) << time;
        if (line) {
            EXPECT_EQ(line->text, QString::fromLatin1(expected)) << time;
        }
    }
    EXPECT_FALSE(Transcript::line(1, {}).has_value());
}

TEST(TranscriptTest, TextJoinsWords)
{
    Transcript transcript {"en-US", {{"Hello", 0, 1}, {"there.", 1, 2}}};
    EXPECT_EQ(transcript.text(), QStringLiteral("Hello there."));
    EXPECT_EQ(Transcript().text(), QString());
}

TEST(TranscriptTest, FileRoundTripAndStrictReading)
{
    QTemporaryDir bundle;
    // The times are binary fractions, which a double holds exactly, and the ö takes a non-ASCII
    // letter through the file.
    const Transcript transcript {"en-US", {{"Hello", 0.25, 0.5}, {"w\u00F6rld.", 0.75, 1.125}}};
    EXPECT_FALSE(Transcript::load(bundle.path()).has_value());
    transcript.save(bundle.path());
    EXPECT_EQ(Transcript::load(bundle.path()), transcript);

    // The QFile closes as the lambda returns, so the text is on disk before the next load. A
    // failed ASSERT_TRUE leaves only the lambda, not the test.
    auto write = [&bundle](const QByteArray& text) {
        QFile file(QDir(bundle.path()).filePath("transcript.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(R"({"words": []})");
    EXPECT_FALSE(Transcript::load(bundle.path()).has_value());
    write(R"({"locale": "en-US", "words": [{"text": "a", "start": 0}]})");
    EXPECT_FALSE(Transcript::load(bundle.path()).has_value());
    write(R"({"locale": "en-US", "words": [{"text": 3, "start": 0, "end": 1}]})");
    EXPECT_FALSE(Transcript::load(bundle.path()).has_value());
    // Keys the reader does not know, here "schema" and "x", are passed over, unlike a missing or
    // wrongly typed one.
    write(R"({"locale": "en-US", "schema": 4, "words": [{"text": "a", "start": 0, "end": 1, "x": 1}]})");
    EXPECT_EQ(Transcript::load(bundle.path()), (Transcript {"en-US", {{"a", 0, 1}}}));
}

} // namespace
