// Caption cues through an edit's time mapping, time stamps, and the exact
// SRT and WebVTT texts, including cue text that could break the files.
#include "EditorKit/Subtitles.h"
#include "Printing.h"

#include <gtest/gtest.h>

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
        {"cut.", 4.5, 5.0},     // wholly inside the cut 4…6: dropped
        {"across.", 7.5, 8.5},  // spans the cut 8…8.5: one joined cue
        {"fast.", 12.0, 12.1},  // 0.15 s at 4× speed lasts ≤ 0.05 s: dropped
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
    EXPECT_EQ(subtitleFormatFromRawValue("srt"), Format::srt);
    EXPECT_FALSE(subtitleFormatFromRawValue("SRT").has_value());
}

} // namespace
