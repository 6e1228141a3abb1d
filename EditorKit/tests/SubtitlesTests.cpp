// Caption cues through an edit's time mapping (only the words it keeps, in
// agreement with the captions burned into the picture), time stamps, and the
// exact SRT and WebVTT texts, including cue text that could break the files.
#include "EditorKit/Subtitles.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/testing/Printing.h"
#include "RecorderKit/testing/RecordedBundle.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>

using namespace orlentis;

namespace {

using Cue = Subtitles::Cue;
using Format = Subtitles::Format;

EditModel edit(QList<SourceRange> segments)
{
    EditModel model(100, true, Background::none());
    model.segments = std::move(segments);
    return model;
}

Transcript transcript(QList<Transcript::Word> words) { return {"en-US", std::move(words)}; }

TEST(SubtitlesTest, CuesFollowTheEdit)
{
    // One line per word: each ends with a full stop.
    const Transcript words = transcript({
        {"cut.", 4.5, 5.0}, // wholly inside the cut 4…6: dropped
        {"across.", 7.5, 8.5}, // spans the cut 8…8.5: one joined cue
        {"fast.", 12.0, 12.1}, // 0.15 s at 4× speed lasts ≤ 0.05 s: dropped
        {"next.", 12.15, 12.5},
    });
    const EditModel model = edit({SourceRange(0, 4, 1), SourceRange(6, 8, 1), SourceRange(8.5, 11, 1), SourceRange(11, 20, 4)});
    const QList<Cue> cues = Subtitles::cues(words, model);
    ASSERT_EQ(cues.size(), 2);
    EXPECT_EQ(cues[0].text, QStringLiteral("across."));
    EXPECT_DOUBLE_EQ(cues[0].start, 5.5);
    EXPECT_DOUBLE_EQ(cues[0].end, 6.4); // 8.9 (the end + 0.4) after the 0.5 s cut
    EXPECT_EQ(cues[1].text, QStringLiteral("next."));
    EXPECT_DOUBLE_EQ(cues[1].start, 8.5 + 1.15 / 4);
    EXPECT_DOUBLE_EQ(cues[1].end, 8.5 + 1.9 / 4);
}

// Two sentences: "so last night we opened the settings." (3.8–6.9 s, one
// line) and, after a pause, "then it worked." (10.2–11.3 s).
Transcript twoSentences()
{
    return transcript({{"so", 3.8, 4.1}, {"last", 4.2, 4.5}, {"night", 4.6, 4.95}, {"we", 5.1, 5.3},
        {"opened", 5.4, 5.9}, {"the", 6.0, 6.2}, {"settings.", 6.3, 6.9}, {"then", 10.2, 10.5}, {"it", 10.6, 10.7},
        {"worked.", 10.8, 11.3}});
}

TEST(SubtitlesTest, CuesHoldOnlyTheWordsTheEditKeepsAtTheirEditedTimes)
{
    struct Case {
        const char* name;
        QList<SourceRange> segments;
        QList<Cue> expected;
    };
    const QString first = QStringLiteral("so last night we opened the settings.");
    const QString second = QStringLiteral("then it worked.");
    const Case cases[] = {
        {"no edit", {SourceRange(0, 20, 1)}, {{3.8, 7.3, first}, {10.2, 11.7, second}}},
        // Only "night" is left of the line's end; the cut words are gone
        // and the next cue starts with the first word after the cut.
        {"cut 5–10 s", {SourceRange(0, 5, 1), SourceRange(10, 20, 1)},
            {{3.8, 5.0, "so last night"}, {5.2, 6.7, second}}},
        {"a cut through most of a word takes it", {SourceRange(0, 4.7, 1), SourceRange(10, 20, 1)},
            {{3.8, 4.7, "so last"}, {4.9, 6.4, second}}},
        {"a cut through less than half of a word keeps it", {SourceRange(0, 4.8, 1), SourceRange(10, 20, 1)},
            {{3.8, 4.8, "so last night"}, {5.0, 6.5, second}}},
        // The words on both sides of a cut inside a line stay one cue.
        {"cut inside the line", {SourceRange(0, 5.05, 1), SourceRange(5.35, 20, 1)},
            {{3.8, 7.0, "so last night opened the settings."}, {9.9, 11.4, second}}},
        {"twice as fast after 5 s", {SourceRange(0, 5, 1), SourceRange(5, 20, 2)},
            {{3.8, 6.15, first}, {7.6, 8.35, second}}},
        {"a cut and a slowed second sentence", {SourceRange(0, 5, 1), SourceRange(10, 20, 0.5)},
            {{3.8, 5.0, "so last night"}, {5.4, 8.4, second}}},
        {"second sentence first", {SourceRange(10, 20, 1), SourceRange(0, 10, 1)},
            {{0.2, 1.7, second}, {13.8, 17.3, first}}},
        {"everything spoken cut", {SourceRange(0, 3, 1), SourceRange(12, 20, 1)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Cue> cues = Subtitles::cues(twoSentences(), edit(c.segments));
        ASSERT_EQ(cues.size(), c.expected.size());
        for (qsizetype i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i].text, c.expected[i].text) << i;
            EXPECT_NEAR(cues[i].start, c.expected[i].start, 1e-9) << i;
            EXPECT_NEAR(cues[i].end, c.expected[i].end, 1e-9) << i;
        }
    }
}

// The transcript's lines keep their words: a line that loses its last word to
// a cut does not take in the first word of the next, so the captions and the
// editor's list of lines read alike.
TEST(SubtitlesTest, ALineThatLosesAWordKeepsItsPlace)
{
    // Eight words without a pause: seven make a line, the eighth the next.
    const QStringList texts {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    QList<Transcript::Word> words;
    for (qsizetype i = 0; i < texts.size(); ++i)
        words.append({texts[i], 0.3 * double(i), 0.3 * double(i) + 0.25});
    const Transcript spoken = transcript(words);
    ASSERT_EQ(spoken.lines().size(), 2);

    // "seven" (1.8–2.05 s) cut.
    const EditModel cut = edit({SourceRange(0, 1.8, 1), SourceRange(2.05, 20, 1)});
    const QList<std::optional<Transcript::Line>> kept = Subtitles::keptLines(spoken, cut);
    ASSERT_EQ(kept.size(), 2);
    ASSERT_TRUE(kept[0] && kept[1]);
    EXPECT_EQ(kept[0]->text, "one two three four five six");
    EXPECT_EQ(kept[1]->text, "eight");
    const QList<Cue> cues = Subtitles::cues(spoken, cut);
    ASSERT_EQ(cues.size(), 2);
    EXPECT_EQ(cues[0].text, "one two three four five six");
    EXPECT_NEAR(cues[0].end, 1.85, 1e-9); // till the next line's start
    EXPECT_NEAR(cues[1].start, 1.85, 1e-9);
    EXPECT_EQ(cues[1].text, "eight");

    // A line cut whole has no kept form, in its place among the others.
    const QList<std::optional<Transcript::Line>> firstCut = Subtitles::keptLines(spoken, edit({SourceRange(2.08, 20, 1)}));
    ASSERT_EQ(firstCut.size(), 2);
    EXPECT_FALSE(firstCut[0]);
    ASSERT_TRUE(firstCut[1]);
    EXPECT_EQ(firstCut[1]->text, "eight");
}

// Captions burned into the picture and the caption file of the same cut
// recording say the same words at the same times.
TEST(SubtitlesTest, BurnedInCaptionsShowWhatTheCaptionFileSays)
{
    QTemporaryDir folder;
    const QString bundle = QDir(folder.path()).filePath(QStringLiteral("Talk.orrec"));
    orlentis::testing::RecordedBundle recording;
    recording.seconds = 12;
    recording.fps = 15;
    recording.screenSize = {320, 180};
    recording.camera = false;
    const RecordingManifest manifest = orlentis::testing::writeRecordedBundle(bundle, recording);
    twoSentences().save(bundle);
    EditModel cut(12, true, Background::none());
    cut.segments = {SourceRange(0, 5, 1), SourceRange(10, 12, 2)};
    const RenderScene scene({bundle, manifest}, cut);

    // At every output frame, the line the picture shows is the cue the file shows.
    const QList<Cue> cues = Subtitles::cues(twoSentences(), cut);
    ASSERT_EQ(cues.size(), 2);
    int captioned = 0;
    for (int frame = 0; (frame + 0.5) / 30 < cut.outputDuration(); ++frame) {
        const double at = (frame + 0.5) / 30;
        QString cueText;
        for (const Cue& cue : cues)
            if (cue.start <= at && at < cue.end)
                cueText = cue.text;
        const std::optional<Transcript::Line> line = Transcript::line(cut.sourceTime(at), scene.captionLines());
        EXPECT_EQ(line ? line->text : QString(), cueText) << at;
        captioned += cueText.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(captioned, 30);

    // The picture holds only the kept words: drawn as a recording that only
    // ever said them, and not as the whole line.
    render::Canvas screen(320, 180);
    screen.fill(0xff303030u);
    const auto drawn = [&](const EditModel& edit, const Transcript& words) {
        return RenderScene({bundle, manifest}, edit, SceneResources({bundle, manifest}), words)
            .render(screen.view(), {}, 4.5, QSize(320, 180));
    };
    const render::Canvas shown = drawn(cut, twoSentences());
    const render::Canvas kept = drawn(EditModel(12, true, Background::none()),
        transcript({{"so", 3.8, 4.1}, {"last", 4.2, 4.5}, {"night", 4.6, 4.95}}));
    const render::Canvas whole = drawn(EditModel(12, true, Background::none()), twoSentences());
    const auto same = [](const render::Canvas& a, const render::Canvas& b) {
        return std::equal(a.bits(), a.bits() + a.stride() * a.height(), b.bits());
    };
    EXPECT_TRUE(same(shown, kept));
    EXPECT_FALSE(same(shown, whole));
}

TEST(SubtitlesTest, OverlapsAreTrimmedAndEmptiedCuesDropped)
{
    // Lines 0…1 (its end cut at the next start) and 1…2.4.
    const Transcript words = transcript({{"first.", 0, 1.0}, {"second.", 1.0, 2.0}});
    const QList<Cue> plain = Subtitles::cues(words, edit({SourceRange(0, 100, 1)}));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_DOUBLE_EQ(plain[0].end, 1.0);
    EXPECT_DOUBLE_EQ(plain[1].end, 2.4);

    // Later source played first: "second." (1…2.4) plays at 0…0.9 and again
    // at 2.5…3, one cue 0…3, cut back to where "first." (1.5…2.5) begins.
    const QList<Cue> reordered = Subtitles::cues(words, edit({SourceRange(1.5, 3, 1), SourceRange(0, 1.5, 1)}));
    ASSERT_EQ(reordered.size(), 2);
    EXPECT_EQ(reordered[0], (Cue {0, 1.5, "second."}));
    EXPECT_EQ(reordered[1], (Cue {1.5, 2.5, "first."}));
    EXPECT_TRUE(Subtitles::cues(transcript({}), edit({SourceRange(0, 10, 1)})).isEmpty());
}

TEST(SubtitlesTest, Timestamps)
{
    const std::tuple<double, const char*, const char*> cases[] = {
        {3661.25, "01:01:01,250", "01:01:01.250"},
        {0.0005, "00:00:00,001", "00:00:00.001"},
        {0.0004, "00:00:00,000", "00:00:00.000"},
        {-3, "00:00:00,000", "00:00:00.000"},
        {360000.5, "100:00:00,500", "100:00:00.500"},
        {59.9996, "00:01:00,000", "00:01:00.000"},
    };
    for (const auto& [seconds, srt, vtt] : cases) {
        EXPECT_EQ(Subtitles::timestamp(seconds, Format::srt), QString::fromLatin1(srt)) << seconds;
        EXPECT_EQ(Subtitles::timestamp(seconds, Format::vtt), QString::fromLatin1(vtt)) << seconds;
    }
}

TEST(SubtitlesTest, ExactTexts)
{
    const QList<Cue> cues = {{1.0, 2.5, "The first text"}, {3.0, 4.25, "The second text"}};
    EXPECT_EQ(Subtitles::text(cues, Format::srt),
        QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nThe first text\n\n"
                       "2\n00:00:03,000 --> 00:00:04,250\nThe second text\n"));
    EXPECT_EQ(Subtitles::text(cues, Format::vtt),
        QStringLiteral("WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nThe first text\n\n"
                       "00:00:03.000 --> 00:00:04.250\nThe second text\n"));
    EXPECT_EQ(Subtitles::text({}, Format::srt), QString());
    EXPECT_EQ(Subtitles::text({}, Format::vtt), QStringLiteral("WEBVTT\n\n"));
    const QString three = Subtitles::text({{0, 1, "a"}, {1, 2, "b"}, {2, 3, "c"}}, Format::srt);
    EXPECT_TRUE(three.startsWith("1\n"));
    EXPECT_TRUE(three.contains("\n\n2\n") && three.contains("\n\n3\n"));
    EXPECT_TRUE(three.endsWith("c\n") && !three.endsWith("\n\n"));
}

TEST(SubtitlesTest, CueTextCannotBreakTheFile)
{
    const QList<Cue> cues = {{0, 1, "Tom & Jerry <b>bold</b>\n\n  \r\nnext --> then ---> end"}};
    EXPECT_EQ(Subtitles::text(cues, Format::srt),
        QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nTom & Jerry <b>bold</b>\nnext -> then -> end\n"));
    EXPECT_EQ(Subtitles::text(cues, Format::vtt),
        QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n"
                       "Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt;\nnext -&gt; then -&gt; end\n"));
    EXPECT_EQ(Subtitles::text({{0, 1, "two\nlines"}}, Format::srt),
        QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\ntwo\nlines\n"));
}

TEST(SubtitlesTest, Formats)
{
    EXPECT_EQ(allSubtitleFormats(), QList<Format>({Format::srt, Format::vtt}));
    EXPECT_EQ(rawValue(Format::vtt), QStringLiteral("vtt"));
    EXPECT_EQ(title(Format::vtt), QStringLiteral("WebVTT"));
    EXPECT_EQ(title(Format::srt), QStringLiteral("SRT"));
}

} // namespace
